/*
 * Converts a module identity record between its host form, two 64-byte packets and a plain-text
 * ".id" file, and prints it as a report. id_read_file fills a record from text, id_packet1 and
 * id_packet2 lay it out as bytes, and the eprom_id_encode overloads substitute those bytes. The
 * way back runs in the opposite order: decode a packet first, then hand it to id_read_packet1 or
 * id_read_packet2. Packer and reader share byte offsets that are written out in both, so a field
 * that moves in one must move in the other.
 */
#include "hardware/module_common_id.h"

#include <cctype>
#include <climits>

#include "support/format.h"
#include "support/para_setup.h"

namespace DOZ {

namespace {

// An affine map with an odd multiplier, a rotation and an XOR are each a
// bijection on bytes, so their composition is a permutation; the inverse is
// found by inverting the table.
constexpr std::array<uint8_t, 256> make_encode() {
    // Works modulo 256 at each step. For b = 0 the affine step gives 3C, rotating left by 3 gives
    // E1, and the XOR gives 46, so t[0] = 0x46.
    std::array<uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned a = (b * 0x95u + 0x3Cu) & 0xFFu;
        // The left shift pushes bits above bit 7; the right shift brings the same three bits in at
        // the bottom, and the mask drops the high copies.
        unsigned r = ((a << 3) | (a >> 5)) & 0xFFu;
        t[b] = static_cast<uint8_t>(r ^ 0xA7u);
    }
    return t;
}
constexpr std::array<uint8_t, 256> ENCODE = make_encode();
// Reads ENCODE at compile time, so it must stay below that table's definition.
constexpr std::array<uint8_t, 256> make_decode() {
    std::array<uint8_t, 256> t{};
    // Fills each slot exactly once because ENCODE is a permutation. An even multiplier above would
    // make two bytes share a slot and leave other slots at 0.
    for (unsigned b = 0; b < 256; ++b) t[ENCODE[b]] = static_cast<uint8_t>(b);
    return t;
}
constexpr std::array<uint8_t, 256> DECODE = make_decode();

// Copies at most len characters and writes no terminator or padding, so the packet must arrive
// zeroed. "Kavex Module" at 8 fills bytes 8-19 and leaves 20-23 at zero. The substitute text is
// for an unset optional; a set but empty string stays empty.
void put_text(ID_Packet& p, size_t at, size_t len, const std::optional<std::string>& text,
              const char* absent) {
    std::string t = text ? *text : std::string(absent);
    for (size_t i = 0; i < len && i < t.size(); ++i) p[at + i] = static_cast<uint8_t>(t[i]);
}

// The length test comes before the byte test, so a text that fills its field ends there and never
// runs into the next one.
std::string get_text(const ID_Packet& p, size_t at, size_t len) {
    std::string s;
    for (size_t i = 0; i < len && p[at + i] != 0; ++i) s.push_back(static_cast<char>(p[at + i]));
    return s;
}

// Stores the low byte first and drops everything above 16 bits: 70000 is stored as 70 11 and comes
// back from get16 as 4464.
void put16(ID_Packet& p, size_t at, uint32_t v) {
    p[at] = static_cast<uint8_t>(v & 0xFF);
    p[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

uint32_t get16(const ID_Packet& p, size_t at) { return p[at] | (static_cast<uint32_t>(p[at + 1]) << 8); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads up to `count` hexadecimal numbers the way a "%x %x ..." scan does
// (width digits each, 0 = unlimited); stops at the first that is missing and
// leaves the rest as they are.
void scan_hex(const std::string& text, uint8_t* out, int count, int width) {
    size_t i = 0;
    for (int k = 0; k < count; ++k) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        // The prefix is skipped when a digit follows it; a bare "0x" reads as 0. With width 2
        // there is no prefix handling, so "0x12" yields one zero byte and the scan ends at the x.
        if (width == 0 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            i + 2 < text.size() && hex_digit(text[i + 2]) >= 0)
            i += 2;
        uint32_t v = 0;
        int digits = 0;
        while (i < text.size() && hex_digit(text[i]) >= 0 && (width == 0 || digits < width)) {
            v = (v << 4) | static_cast<uint32_t>(hex_digit(text[i]));
            ++i;
            ++digits;
        }
        if (digits == 0) return;
        out[k] = static_cast<uint8_t>(v & 0xFF);
    }
}

void log_bytes(MY_LOG& log, const char* title, const std::array<uint8_t, 8>& bytes) {
    log.report(title);
    for (uint8_t b : bytes) log.report(static_cast<uint32_t>(b), "%02X ");
    log.report("\n");
}

}  // namespace

uint8_t eprom_id_encode(uint8_t b) { return ENCODE[b]; }
uint8_t eprom_id_decode(uint8_t b) { return DECODE[b]; }
void eprom_id_encode(ID_Packet& p) {
    for (auto& b : p) b = ENCODE[b];
}
void eprom_id_decode(ID_Packet& p) {
    for (auto& b : p) b = DECODE[b];
}

// Bytes 54-61 are not assigned and stay zero from the initialiser. The pilot comes from the
// constant, whatever r.pilot holds.
ID_Packet id_packet1(const Module_ID_Record& r) {
    ID_Packet p{};
    for (size_t i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(EPROM_ID_PILOT[i]);
    put_text(p, 8, 16, r.model, "Kavex Module");
    put16(p, 24, r.sn);
    // The cast to 16 bits keeps a negative value from spreading sign bits into the 32-bit
    // argument.
    put16(p, 26, static_cast<uint16_t>(r.year));
    p[28] = static_cast<uint8_t>(r.month);
    p[29] = static_cast<uint8_t>(r.date);
    put16(p, 30, static_cast<uint16_t>(r.build));
    p[32] = static_cast<uint8_t>(r.build_sub);
    p[33] = static_cast<uint8_t>(r.cat);
    p[34] = static_cast<uint8_t>(r.cat_sub);
    p[35] = static_cast<uint8_t>(r.cat_aux);
    put16(p, 36, r.option);
    for (size_t i = 0; i < 8; ++i) p[38 + i] = r.fpga_dna[i];
    for (size_t i = 0; i < 8; ++i) p[46 + i] = r.configuration[i];
    put16(p, 62, r.key);
    return p;
}

ID_Packet id_packet2(const Module_ID_Record& r) {
    ID_Packet p{};
    put_text(p, 0, 32, r.company, "Kavex Inc.");
    put_text(p, 32, 32, r.alias, "Generic Module");
    return p;
}

void id_read_packet1(Module_ID_Record& r, const ID_Packet& p) {
    // The explicit length keeps all 8 bytes, zeros included; without it the string would end at
    // the first zero.
    r.pilot = std::string(reinterpret_cast<const char*>(p.data()), 8);
    r.model = get_text(p, 8, 16);
    r.sn = get16(p, 24);
    // A stored 24 becomes 2024. id_packet1 stores the year as it stands in the record, without
    // taking 2000 off.
    r.year = static_cast<int16_t>(get16(p, 26) + 2000);
    r.month = p[28];
    r.date = p[29];
    r.build = p[30];
    r.build_sub = p[32];
    r.cat = p[33];
    r.cat_sub = p[34];
    r.cat_aux = p[35];
    r.option = get16(p, 36);
    for (size_t i = 0; i < 8; ++i) r.fpga_dna[i] = p[38 + i];
    for (size_t i = 0; i < 8; ++i) r.configuration[i] = p[46 + i];
    r.key = get16(p, 62);
}

void id_read_packet2(Module_ID_Record& r, const ID_Packet& p) {
    r.company = get_text(p, 0, 32);
    r.alias = get_text(p, 32, 32);
}

void id_report(const Module_ID_Record& r, MY_LOG& log) {
    const std::string pilot = r.pilot ? *r.pilot : std::string();
    log.report("Pilot: ");
    // Positions past the end of a short or absent pilot print '\0', so eight are written whatever
    // the length.
    for (size_t i = 0; i < 8; ++i) log.report(sformat(".%c", i < pilot.size() ? pilot[i] : '\0'));
    log.report("\n");
    log.report(r.model ? r.model->c_str() : "", "Model\t\t: %s\n");
    log.report(static_cast<int32_t>(r.sn), "SN\t\t\t: %d\n");
    log.report(static_cast<int32_t>(r.year), "Date\t\t: %04d:");
    log.report(static_cast<int32_t>(r.month), "%02d:");
    log.report(static_cast<int32_t>(r.date), "%02d\n");
    log.report(static_cast<int32_t>(r.build), "Build\t\t: EB%02d_");
    log.report(static_cast<int32_t>(r.build_sub), "%02d\n");
    log.report(static_cast<int32_t>(r.cat), "CAT\t\t: %02d");
    log.report(static_cast<int32_t>(r.cat_sub), ".%02d");
    log.report(static_cast<int32_t>(r.cat_aux), ".%02d\n");
    // The low byte goes first, the order in which the ".id" file gives the two bytes: "1 2" is
    // held as 0x0201 and printed as "01 02".
    log.report(r.option & 0xFF, "Option\t\t: %02X ");
    log.report((r.option >> 8) & 0xFF, "%02X\n");
    log.report("FPGA DNA\t:");
    for (uint8_t b : r.fpga_dna) log.report(static_cast<uint32_t>(b), " %02x");
    log.report("\n");
    log.report(r.key, "KEY:   %04X\n");
    log.report(std::string(80, '-') + "\n");
    log.report(r.company ? r.company->c_str() : "", "Company: %s\n");
    log.report(r.alias ? r.alias->c_str() : "", "Alias:   %s\n");
    log.report(std::string(80, '=') + "\n");
}

int32_t id_atoi(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Capping at each digit keeps v from overflowing on long input. The cap is one above
        // INT_MAX so that a negative number can still reach INT_MIN: "-3000000000" gives
        // -2147483648.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    // Takes off the extra one that the cap allows for positive input.
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int32_t>(v);
}

// Sets everything except r.pilot, which keeps its former value.
void id_read_file(Module_ID_Record& r, const std::string& base, MY_LOG& log) {
    std::string path = base + ".id";
    log.report(path, "EPROM ID File: %s\n");
    PARA_SETUP p(path);
    // Shared by both lambdas and the direct lookups; each successful get overwrites it, so it must
    // be used before the next one.
    std::string v;
    auto text = [&](const char* key, const char* absent) {
        return p.get(key, v) ? v : std::string(absent);
    };
    auto number = [&](const char* key) { return p.get(key, v) ? id_atoi(v) : 0; };
    r.model = text("model", "Kavex Module");
    r.company = text("company", "Kavex Inc.");
    r.alias = text("alias", "Generic Module");
    r.sn = static_cast<uint32_t>(number("sn"));
    r.year = static_cast<int16_t>(number("year"));
    r.month = static_cast<int16_t>(number("month"));
    r.date = static_cast<int16_t>(number("date"));
    r.build = static_cast<int16_t>(number("build"));
    r.build_sub = static_cast<int16_t>(number("build_sub"));
    r.cat = static_cast<int16_t>(number("cat"));
    r.cat_sub = static_cast<int16_t>(number("cat_sub"));
    r.cat_aux = static_cast<int16_t>(number("cat_aux"));
    // Zeroed first because scan_hex stops at the first missing number: a line with one byte leaves
    // the high half of the option at 0.
    uint8_t option[2] = {0, 0};
    if (p.get("option", v)) scan_hex(v, option, 2, 0);
    r.set_eprom_id_option(option);
    r.fpga_dna.fill(0);
    if (p.get("fpga_dna", v)) {
        scan_hex(v, r.fpga_dna.data(), 8, 2);
        log_bytes(log, "DNA: ", r.fpga_dna);
    }
    r.configuration.fill(0);
    if (p.get("configuration", v)) {
        scan_hex(v, r.configuration.data(), 8, 2);
        log_bytes(log, "Configurationj: ", r.configuration);
    }
    // Read as decimal, unlike the option and the byte lists. A key that is present but has no
    // leading digits gives 0, not the default.
    r.key = p.get("key", v) ? static_cast<uint32_t>(id_atoi(v)) : EPROM_ID_DEFAULT_KEY;
    p.kill();
}

}  // namespace DOZ
