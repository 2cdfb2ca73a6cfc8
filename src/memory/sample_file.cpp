// The user sample file reader (kavex/sample_file.h).
#include <kavex/sample_file.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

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

// The next line of `in`, without its end and without any '#' comment (which
// is skipped, not kept); false at the end of input. Only the first LINE_MAX
// characters are kept: `too_long` says there were more.
bool next_line(std::streambuf& in, std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    bool comment = false;
    int c = in.sbumpc();
    if (c == std::char_traits<char>::eof()) return false;
    for (; c != std::char_traits<char>::eof() && c != '\n'; c = in.sbumpc()) {
        if (comment) continue;
        if (c == '#') {
            comment = true;
        } else if (line.size() < SAMPLE_LINE_MAX) {
            line += static_cast<char>(c);
        } else {
            too_long = true;
        }
    }
    return true;
}

bool read_text(const std::string& path, std::streambuf& in, std::size_t max_samples, Sample_File& out,
               std::string& error) {
    // Every sample is kept as a real (whole numbers within int16 are exact) until
    // the end shows whether the file holds codes or reals.
    std::vector<double> values;
    std::vector<uint8_t> markers;
    bool real = false, have_markers = false;
    struct Bad_Code {
        std::size_t line, index;
        long long value;
    };
    std::optional<Bad_Code> bad_code;  // the first whole number outside int16
    std::string line;
    bool too_long = false;
    for (std::size_t n = 1; next_line(in, line, too_long); ++n) {
        if (too_long) {
            error = sformat("%s: line %zu: longer than %zu characters (a sample and at most 3 marker columns)",
                            path.c_str(), n, SAMPLE_LINE_MAX);
            return false;
        }
        const std::vector<std::string> f = fields(line);
        if (f.empty()) continue;
        double x = 0;
        if (!real_number(f[0], x)) {
            if (values.empty() && n == 1) continue;  // a header line
            error = sformat("%s: line %zu: '%s' is not a number", path.c_str(), n, f[0].c_str());
            return false;
        }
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
            if (f[k] == "1") m |= static_cast<uint8_t>(1u << (k - 1));
        }
        // Stopped here, before the sample is kept: a file larger than the
        // module never takes more memory than the module holds.
        if (values.size() >= max_samples) {
            error = sformat("%s: line %zu: more samples than the %zu the module can hold", path.c_str(), n,
                            max_samples);
            return false;
        }
        long long v = 0;
        if (!whole_number(f[0], v)) {
            real = true;
        } else if ((v < -32768 || v > 32767) && !bad_code) {
            bad_code = Bad_Code{n, values.size(), v};
        }
        if (f.size() > 1) have_markers = true;
        values.push_back(x);
        markers.push_back(m);
    }
    if (!real && bad_code) {
        error = sformat("%s: line %zu: sample %zu is %lld, outside the codes 0..4095", path.c_str(), bad_code->line,
                        bad_code->index, bad_code->value);
        return false;
    }
    out = Sample_File{};
    out.real = real;
    if (real) {
        out.reals = std::move(values);
    } else {
        out.codes.reserve(values.size());
        for (double x : values) out.codes.push_back(static_cast<int16_t>(x));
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

// Up to n bytes from `in`, fewer at its end.
std::string take(std::streambuf& in, std::size_t n) {
    std::string b(n, '\0');
    b.resize(static_cast<std::size_t>(in.sgetn(b.data(), static_cast<std::streamsize>(n))));
    return b;
}

// The .npy header dictionary of `in` (its magic and version read too);
// false with `error`.
bool npy_header(const std::string& path, std::streambuf& in, std::string& header, std::string& error) {
    const std::string lead = take(in, 10);
    if (lead.size() < 10 || lead.compare(0, 6, "\x93NUMPY") != 0) {
        error = path + ": not a .npy file (no NumPy magic)";
        return false;
    }
    const unsigned major = static_cast<unsigned char>(lead[6]);
    std::size_t header_len = 0;
    if (major == 1) {
        header_len =
            static_cast<unsigned char>(lead[8]) | (static_cast<std::size_t>(static_cast<unsigned char>(lead[9])) << 8);
    } else if (major == 2 || major == 3) {
        const std::string rest = take(in, 2);
        if (rest.size() < 2) {
            error = path + ": .npy header cut short";
            return false;
        }
        const std::string len = lead.substr(8, 2) + rest;
        for (int k = 3; k >= 0; --k) header_len = header_len << 8 | static_cast<unsigned char>(len[k]);
    } else {
        error = sformat("%s: .npy version %u is not known", path.c_str(), major);
        return false;
    }
    // A one-column header is a few dozen bytes; what NumPy writes is padded to 64.
    if (header_len > NPY_HEADER_MAX) {
        error = sformat("%s: .npy header of %zu bytes (at most %zu)", path.c_str(), header_len, NPY_HEADER_MAX);
        return false;
    }
    header = take(in, header_len);
    if (header.size() < header_len) {
        error = path + ": .npy header cut short";
        return false;
    }
    return true;
}

bool read_npy(const std::string& path, std::streambuf& in, std::size_t max_samples, Sample_File& out,
              std::string& error) {
    std::string header;
    if (!npy_header(path, in, header, error)) return false;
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
    bool shape_ok = shape.size() >= 2 && shape.front() == '(' && shape.back() == ')';
    if (shape_ok) {
        std::string part;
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
    // Refused by the count the header announces, before any sample is read.
    if (n > max_samples) {
        error = sformat("%s: .npy holds %llu samples, more than the %zu the module can hold", path.c_str(), n,
                        max_samples);
        return false;
    }
    out = Sample_File{};
    out.real = item != 2;
    std::size_t got = 0;
    constexpr std::size_t CHUNK = 64 * 1024;
    // The count is the header's word: memory grows with the bytes really there.
    unsigned long long left = n > ~0ull / item ? ~0ull : n * item;
    while (left > 0) {
        const std::string b = take(in, static_cast<std::size_t>(std::min<unsigned long long>(left, CHUNK)));
        got += b.size();
        if (b.size() % item != 0 || b.empty()) {
            error = sformat("%s: .npy data cut short: %llu samples announced, %zu bytes there", path.c_str(), n, got);
            return false;
        }
        left -= b.size();
        const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data());
        for (std::size_t i = 0; i < b.size(); i += item, p += item) {
            uint64_t u = 0;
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
        if (b.size() < CHUNK && left > 0) {
            // take() gives less than asked only at the end of the file.
            error = sformat("%s: .npy data cut short: %llu samples announced, %zu bytes there", path.c_str(), n, got);
            return false;
        }
    }
    return true;
}

}  // namespace

bool read_sample_file(const std::string& path, Sample_File& out, std::string& error, std::size_t max_samples) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    std::streambuf& buf = *in.rdbuf();
    // The magic is looked at and put back (it lies in the first buffer-full,
    // so this works for a pipe too).
    std::string magic;
    for (int c; magic.size() < 6 && (c = buf.sbumpc()) != std::char_traits<char>::eof();)
        magic += static_cast<char>(c);
    for (std::size_t k = 0; k < magic.size(); ++k) {
        if (buf.sungetc() == std::char_traits<char>::eof()) {
            error = path + ": cannot be read from its start again";
            return false;
        }
    }
    const bool npy = magic == "\x93NUMPY";
    if (ends_with(path, ".npy") || npy) return read_npy(path, buf, max_samples, out, error);
    return read_text(path, buf, max_samples, out, error);
}

}  // namespace DOZ
