#include "firmware/intel_hex.h"

#include "support/format.h"

namespace DOZ {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The unsigned cast keeps bytes from 0x80 up from printing as sign-extended negative values.
std::string shown(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 32 && u <= 126) ? sformat("'%c'", c) : sformat("0x%02X", u);
}

// Checks one line; an empty error means the line holds no record (blank) or
// the record in `rec`.
std::string check_line(std::string_view line, Hex_Record& rec, bool& has_record) {
    has_record = false;
    size_t b = 0, e = line.size();
    while (b < e && blank(line[b])) ++b;
    while (e > b && blank(line[e - 1])) --e;
    if (b == e) return {};
    if (line[b] != ':') return "text outside a record (" + shown(line[b]) + ")";
    ++b;
    while (b < e && blank(line[b])) ++b;
    std::string_view body = line.substr(b, e - b);
    for (char c : body)
        if (hex_value(c) < 0) return "non-hex character " + shown(c);
    // Ten digits are the least a record can hold: count, address, type and checksum without data.
    if (body.size() < 10 || body.size() % 2 != 0)
        return sformat("malformed record (%zu hex digits)", body.size());
    std::vector<uint8_t> bytes(body.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(hex_value(body[2 * i]) * 16 + hex_value(body[2 * i + 1]));
    size_t count = bytes[0];
    if (bytes.size() != count + 5)
        return sformat("byte count %zu does not match the record length (%zu data bytes)", count,
                       bytes.size() - 5);
    // All bytes, checksum included, must add up to 0 modulo 256. For 0300300002337A1E the sum is
    // 0x100, which passes; with a last byte of 1F it is 0x101, and the expected value is 0x100 -
    // 0xE2 = 1E.
    unsigned sum = 0;
    for (uint8_t v : bytes) sum += v;
    if ((sum & 0xFF) != 0) {
        unsigned expected = (0x100 - ((sum - bytes.back()) & 0xFF)) & 0xFF;
        return sformat("bad checksum %02X (expected %02X)", bytes.back(), expected);
    }
    // The record is filled before its type is judged, so the caller must not use it unless the
    // error is empty and has_record is true.
    rec.text = std::string(body);
    rec.address = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
    rec.type = bytes[3];
    rec.data.assign(bytes.begin() + 4, bytes.end() - 1);
    switch (rec.type) {
        case 0x00:
            // Sixteen bytes at FFF0 end exactly at FFFF and pass; seventeen are refused.
            if (rec.address + count > 0x10000)
                return sformat("data at %04X runs past FFFF", static_cast<unsigned>(rec.address));
            break;
        case 0x01:
            break;
        case 0x02:
        case 0x04: {
            if (count != 2) return sformat("extended address record with %zu bytes", count);
            unsigned ext = static_cast<unsigned>(rec.data[0] << 8 | rec.data[1]);
            if (ext != 0) return sformat("extended address %04X is not 0", ext);
            break;
        }
        case 0x03:
        case 0x05:
            // Start addresses (CS:IP, linear) for the loader of a bigger CPU:
            // nothing for the controller, which starts at 0 when released.
            if (count != 4) return sformat("start address record with %zu bytes", count);
            break;
        default:
            return sformat("record type %02X not supported", static_cast<unsigned>(rec.type));
    }
    has_record = true;
    return {};
}

}  // namespace

Hex_File parse_intel_hex(std::string_view text) {
    Hex_File out;
    auto refuse = [&out](int line, const std::string& why) {
        out.error = line ? sformat("line %d: ", line) + why : why;
        out.error_line = line;
        out.records.clear();
        return out;
    };
    if (text.size() > HEX_FILE_MAX) return refuse(0, sformat("the file has more than %zu bytes", HEX_FILE_MAX));
    // The line whose data record put a byte at each address (0: none yet).
    std::vector<int> owner(0x10000, 0);
    int end_line = 0;  // the line of the end record
    size_t pos = 0;
    int line_no = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        std::string_view line = text.substr(pos, end - pos);
        ++line_no;
        // One line end: LF, CR or CR LF.
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
        if (end_line) {
            // Padding a tool may leave after the end: blanks, NUL, Ctrl-Z.
            const size_t other = line.find_first_not_of(std::string_view(" \t\0\x1A", 4));
            if (other == std::string_view::npos) continue;
            return refuse(line_no, sformat("%s after the end-of-file record (line %d): the loader would not send it",
                                           line[other] == ':' ? "a record" : "text", end_line));
        }
        Hex_Record rec;
        bool has_record = false;
        std::string err = check_line(line, rec, has_record);
        if (!err.empty()) return refuse(line_no, err);
        if (!has_record) continue;
        rec.line = line_no;
        if (rec.type == 0x00) {
            for (size_t i = 0; i < rec.data.size(); ++i) {
                const size_t at = rec.address + i;
                if (owner[at] != 0)
                    return refuse(line_no, sformat("data at %04X..%04X overlaps the data of line %d at %04X",
                                                   static_cast<unsigned>(rec.address),
                                                   static_cast<unsigned>(rec.address + rec.data.size() - 1),
                                                   owner[at], static_cast<unsigned>(at)));
                owner[at] = line_no;
            }
        }
        if (rec.type == 0x01) end_line = line_no;
        out.records.push_back(std::move(rec));
    }
    if (!end_line) return refuse(0, "no end-of-file record (type 01): the file is cut short");
    out.ok = true;
    return out;
}

void check_hex_loader(Hex_File& file, Hex_Loader loader) {
    if (!file.ok || loader == Hex_Loader::downloader) return;
    for (const Hex_Record& r : file.records) {
        if (r.type != 0x00 || r.data.empty() || r.address < HEX_EXTERNAL_RAM) continue;
        file.error = sformat("line %d: data at %04X: from %04X up the loader sends request A3, which only a buffer "
                             "downloader answers, not the controller's own loader",
                             r.line, static_cast<unsigned>(r.address), HEX_EXTERNAL_RAM);
        file.error_line = r.line;
        file.ok = false;
        file.records.clear();
        return;
    }
}

Hex_Image hex_image(const Hex_File& file) {
    Hex_Image img;
    for (const auto& r : file.records) {
        if (r.type != 0x00) continue;
        // parse_intel_hex already refuses data past FFFF; the bound keeps a Hex_File filled in
        // another way inside the arrays.
        for (size_t i = 0; i < r.data.size() && r.address + i < 0x10000; ++i) {
            img.bytes[r.address + i] = r.data[i];
            img.written[r.address + i] = true;
        }
    }
    return img;
}

}  // namespace DOZ
