// The user sample file reader (kavex/sample_file.h).
#include <kavex/sample_file.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/format.h"

namespace DOZ {

namespace {

// The size test comes first because the start position is an unsigned difference: for a path
// shorter than the suffix it would wrap round, and compare would throw for a position past the
// end.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Splits on commas, semicolons, tabs, spaces and carriage returns. A run of blanks counts as one
// separator, while a comma or semicolon with no text pending yields an empty field, so "7,,1"
// gives "7", "" and "1". Because '\r' is a separator, lines with CRLF endings leave nothing extra
// in the last field.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool any = false;
    for (char c : line) {
        if (c == ',' || c == ';' || c == '\t' || c == ' ' || c == '\r') {
            if (any) out.push_back(cur);
            // A comma or semicolon ends a field even when it is empty.
            if (!any && (c == ',' || c == ';')) out.emplace_back();
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out.push_back(cur);
    return out;
}

// Accepts only text that strtoll consumes to the end, so "12a" and "1.5" fail. errno is cleared
// first because strtoll sets it on overflow but does not reset it on success.
bool whole_number(const std::string& t, long long& v) {
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    v = std::strtoll(t.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool real_number(const std::string& t, double& v) {
    if (t.empty()) return false;
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    return *end == '\0';
}

// Works in two passes. The first checks each line and keeps the sample as text, since one
// fractional value anywhere makes the whole file real; the second converts all samples to the kind
// that was found.
bool read_text(const std::string& path, const std::string& bytes, Sample_File& out, std::string& error) {
    std::istringstream in(bytes);
    std::string line;
    std::vector<std::string> values;
    std::vector<std::size_t> line_of;
    bool real = false, have_markers = false;
    std::vector<uint8_t> markers;
    // n counts blank and comment lines too, so the number in an error message is the line number
    // in the user's file.
    for (std::size_t n = 1; std::getline(in, line); ++n) {
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        const std::vector<std::string> f = fields(line);
        if (f.empty()) continue;
        double x = 0;
        if (!real_number(f[0], x)) {
            if (values.empty() && n == 1) continue;  // a header line
            error = sformat("%s: line %zu: '%s' is not a number", path.c_str(), n, f[0].c_str());
            return false;
        }
        long long v = 0;
        // A single sample such as "1.5", or an integer too large for long long, switches all
        // samples to reals, including the whole numbers read before it.
        if (!whole_number(f[0], v)) real = true;
        if (f.size() > 4) {
            error = sformat("%s: line %zu: a sample and at most 3 marker columns, not %zu columns", path.c_str(), n,
                            f.size());
            return false;
        }
        uint8_t m = 0;
        for (std::size_t k = 1; k < f.size(); ++k) {
            if (f[k] != "0" && f[k] != "1") {
                error = sformat("%s: line %zu: marker %zu is '%s', not 0 or 1", path.c_str(), n, k, f[k].c_str());
                return false;
            }
            // Marker column k sets bit k - 1: the line "100,1,0,1" gives 1 | 4 = 5. The limit of
            // four fields above keeps the mask within bits 0 to 2.
            if (f[k] == "1") m |= static_cast<uint8_t>(1u << (k - 1));
        }
        // Marker masks are collected for each sample, 0 where a line has no marker columns, and
        // are handed over only if at least one line had them. The list therefore has either one
        // entry per sample or none at all.
        if (f.size() > 1) have_markers = true;
        values.push_back(f[0]);
        line_of.push_back(n);
        markers.push_back(m);
    }
    // Reached only when every line has parsed, so a syntax error leaves the caller's object
    // untouched.
    out = Sample_File{};
    out.real = real;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (real) {
            double x = 0;
            real_number(values[i], x);
            out.reals.push_back(x);
        } else {
            long long v = 0;
            whole_number(values[i], v);
            // The range must be checked before the cast below, which would otherwise fold a larger
            // value into 16 bits without notice.
            if (v < -32768 || v > 32767) {
                error = sformat("%s: line %zu: sample %zu is %lld, outside the codes 0..4095", path.c_str(), line_of[i],
                                i, v);
                return false;
            }
            out.codes.push_back(static_cast<int16_t>(v));
        }
    }
    if (have_markers) out.markers = std::move(markers);
    return true;
}

// The value of 'key': ... in a .npy header dictionary (up to the next ',' or
// '}' outside parentheses).
std::string npy_field(const std::string& header, const std::string& key) {
    // The key is searched with its quotes, and the value comes back without spaces but with its
    // own quotes, hence the comparison with "'<i2'" in read_npy. Counting parentheses keeps the
    // commas inside a shape: "(100, 1)" returns as "(100,1)". A missing key gives an empty string.
    const std::size_t at = header.find("'" + key + "'");
    if (at == std::string::npos) return "";
    std::size_t i = header.find(':', at);
    if (i == std::string::npos) return "";
    ++i;
    int depth = 0;
    std::string v;
    for (; i < header.size(); ++i) {
        const char c = header[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (depth == 0 && (c == ',' || c == '}')) break;
        if (c != ' ') v += c;
    }
    return v;
}

bool read_npy(const std::string& path, const std::string& b, Sample_File& out, std::string& error) {
    // Ten bytes cover the magic, the two version bytes and the shorter length field, so the reads
    // of b[6], b[8] and b[9] stay inside the string.
    if (b.size() < 10 || b.compare(0, 6, "\x93NUMPY") != 0) {
        error = path + ": not a .npy file (no NumPy magic)";
        return false;
    }
    const unsigned major = static_cast<unsigned char>(b[6]);
    std::size_t header_len = 0, start = 0;
    if (major == 1) {
        header_len = static_cast<unsigned char>(b[8]) | (static_cast<std::size_t>(static_cast<unsigned char>(b[9])) << 8);
        start = 10;
    } else if (major == 2 || major == 3) {
        if (b.size() < 12) {
            error = path + ": .npy header cut short";
            return false;
        }
        // Versions 2 and 3 hold a four-byte length, low byte first, where version 1 has two bytes;
        // the loop runs from the top byte down.
        for (int k = 3; k >= 0; --k) header_len = header_len << 8 | static_cast<unsigned char>(b[8 + k]);
        start = 12;
    } else {
        error = sformat("%s: .npy version %u is not known", path.c_str(), major);
        return false;
    }
    // Besides catching a truncated header, this check keeps the later b.size() - data from
    // wrapping below zero.
    if (start + header_len > b.size()) {
        error = path + ": .npy header cut short";
        return false;
    }
    const std::string header = b.substr(start, header_len);
    const std::string descr = npy_field(header, "descr");
    const std::string order = npy_field(header, "fortran_order");
    const std::string shape = npy_field(header, "shape");
    std::size_t item = 0;
    if (descr == "'<i2'") item = 2;
    else if (descr == "'<f8'") item = 8;
    else if (descr == "'<f4'") item = 4;
    else {
        error = path + ": .npy data type " + (descr.empty() ? "?" : descr) +
                " is none of int16, float64, float32 (little-endian)";
        return false;
    }
    // (N,) or (N, 1); Fortran order changes nothing for them.
    std::vector<unsigned long long> dims;
    // The length test also rejects a missing shape, and it keeps shape.size() - 2 from wrapping.
    bool shape_ok = shape.size() >= 2 && shape.front() == '(' && shape.back() == ')';
    if (shape_ok) {
        std::string part;
        // The added comma closes the last dimension. "(100,)" becomes "100,,", whose empty second
        // part is skipped, leaving one dimension of 100.
        const std::string inner = shape.substr(1, shape.size() - 2) + ",";
        for (char c : inner) {
            if (c != ',') {
                part += c;
                continue;
            }
            long long v = 0;
            if (part.empty()) continue;
            if (!whole_number(part, v) || v < 0) shape_ok = false;
            dims.push_back(static_cast<unsigned long long>(v));
            part.clear();
        }
    }
    if (!shape_ok || dims.empty() || dims.size() > 2 || (dims.size() == 2 && dims[1] != 1) ||
        (order != "False" && order != "True")) {
        error = path + ": .npy shape " + shape + " is not one column of samples";
        return false;
    }
    const unsigned long long n = dims[0];
    const std::size_t data = start + header_len;
    // Dividing the bytes present by the item size avoids the overflow that n * item could have
    // with a huge announced count. Extra bytes after the samples are accepted.
    if (n > (b.size() - data) / item) {
        error = sformat("%s: .npy data cut short: %llu samples announced, %zu bytes there", path.c_str(), n,
                        b.size() - data);
        return false;
    }
    out = Sample_File{};
    out.real = item != 2;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data() + data);
    for (unsigned long long i = 0; i < n; ++i, p += item) {
        uint64_t u = 0;
        // Building the value from the highest byte down makes the result independent of the host's
        // byte order: the bytes 34 12 give 0x1234. The float cases then copy the bit pattern with
        // memcpy, as a cast would convert the number instead.
        for (std::size_t k = item; k-- > 0;) u = u << 8 | p[k];
        if (item == 2) {
            out.codes.push_back(static_cast<int16_t>(static_cast<uint16_t>(u)));
        } else if (item == 8) {
            double x;
            std::memcpy(&x, &u, 8);
            out.reals.push_back(x);
        } else {
            const uint32_t u32 = static_cast<uint32_t>(u);
            float x;
            std::memcpy(&x, &u32, 4);
            out.reals.push_back(x);
        }
    }
    return true;
}

}  // namespace

bool read_sample_file(const std::string& path, Sample_File& out, std::string& error) {
    // Binary mode keeps the bytes of a .npy file from being altered by newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    // Either the name or the magic selects the .npy reader, so a .npy file under another name
    // still loads, and a text file named .npy is refused instead of being parsed as text.
    if (ends_with(path, ".npy") || bytes.compare(0, 6, "\x93NUMPY") == 0) return read_npy(path, bytes, out, error);
    return read_text(path, bytes, out, error);
}

}  // namespace DOZ
