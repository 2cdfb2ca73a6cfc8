/*
 * Turns a user data text file into sample words and optional control words in two passes.
 * user_data_line_count walks the file to size the table, then read_user_data opens it again, takes
 * the settings from the '#' header and parses one entry per line. Both passes must use the same
 * comment characters, or the count and the entries would disagree. The scanners move a shared
 * position along the line, so the second number starts where the first ended.
 */
#include "hardware/module_common_user_data.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/paths.h"
#include "support/tp.h"

namespace DOZ {

namespace {

constexpr int BUFFER = 16384;
constexpr size_t LINE = 1024;

// Looks at the next character without taking it, so the first data line is still whole when this
// returns.
void skip_header(TP& r) {
    while (!r.eof) {
        r.skip_tab();
        if (r.next != '#') return;
        r.getcc();
        r.trash();
    }
}

// A header number; 0 when unreadable or out of range.
int32_t header_value(TP& r) {
    double d = r.number();
    // The open bounds let through just those values that fit 32 bits once truncated; the negated
    // test also rejects NaN.
    if ((r.case_mode & TP::NUMBER_FAILED) || !(d > -2147483649.0 && d < 2147483648.0)) return 0;
    return static_cast<int32_t>(d);
}

// Number scanners over one data line, as "%d", "%x" and "%lf" read: blanks
// first; false (and `at` unchanged) when no number stands there.
void skip_space(const std::string& s, size_t& at) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
}

// Works on a copy of the position and stores it back on success alone. The result is clamped as a
// signed number: "-1" gives FFFFFFFF, while "4294967295" gives 7FFFFFFF.
bool scan_dec(const std::string& s, size_t& at, uint32_t& out) {
    size_t i = at;
    skip_space(s, i);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    long long v = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
        v = std::min<long long>(v * 10 + (s[i] - '0'), 1LL << 32);
    if (negative) v = -v;
    v = std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v));
    out = static_cast<uint32_t>(static_cast<int32_t>(v));
    at = i;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Keeps the low 32 bits of a longer number; a minus sign negates modulo 2^32, so "-1" gives
// FFFFFFFF.
bool scan_hex(const std::string& s, size_t& at, uint32_t& out) {
    size_t i = at;
    skip_space(s, i);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && hex_digit(s[i + 2]) >= 0)
        i += 2;
    if (i >= s.size() || hex_digit(s[i]) < 0) return false;
    uint32_t v = 0;
    for (; i < s.size() && hex_digit(s[i]) >= 0; ++i) v = (v << 4) | static_cast<uint32_t>(hex_digit(s[i]));
    out = negative ? 0u - v : v;
    at = i;
    return true;
}

bool scan_double(const std::string& s, size_t& at, double& out) {
    const char* begin = s.c_str() + at;
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    if (end == begin) return false;
    out = v;
    at += static_cast<size_t>(end - begin);
    return true;
}

}  // namespace

// 25 MHz at a 100 MHz clock gives 0x40000000; -25 MHz gives 0xC0000000, the same step backwards. A
// zero clock gives 0 through the finite test.
uint32_t phase_increment(double freq_hz, double clock_hz) {
    double q = freq_hz / clock_hz * 4294967296.0;
    if (!std::isfinite(q)) return 0;
    double m = std::fmod(std::trunc(q), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

uint32_t user_data_line_count(const std::string& file) {
    if (!is_readable_file(file)) return 0;
    TP r(file.c_str(), TP::TP_R, 0x22, BUFFER, ';', '{', '}');
    skip_header(r);
    uint32_t count = 0;
    while (!r.eof) {
        r.getcc();
        r.trash();
        ++count;
    }
    return count;
}

// The tables are sized before the file is opened, so an unreadable file still returns count zeros,
// with no control column.
User_Data_Table read_user_data(const std::string& file, uint32_t count, double clock_hz) {
    User_Data_Table t;
    t.data.assign(count, 0);
    if (count == 0 || !is_readable_file(file)) return t;
    TP r(file.c_str(), TP::TP_R, 0x22, BUFFER, ';', '{', '}');
    r.case_mode |= TP::FOLD_LOWER;
    int32_t type = 0, hex = 0;
    while (!r.eof) {
        r.skip_tab();
        if (r.next != '#') break;
        r.getcc();
        std::string key = r.getstrz(256, "=\r\n");
        if (r.next == '=' && (key == "type" || key == "hex")) {
            r.getcc();
            (key == "type" ? type : hex) = header_value(r);
        }
        r.trash();
    }
    // The control flag is taken off before type is compared below: type 6 means a control column
    // plus type 2.
    if (type & 4) t.control.assign(count, 0);
    type &= ~4;
    for (uint32_t i = 0; i < count; ++i) {
        std::string line = r.read_line(LINE);
        size_t at = 0;
        uint32_t first = 0, second = 0;
        double freq = 0.0;
        // Hex takes precedence over the type-2 parser, so a hexadecimal frequency is a whole
        // number of Hz: "F4240" is 1000000. The second number is tried only after the first was
        // read.
        if (hex == 1) {
            if (scan_hex(line, at, first)) scan_hex(line, at, second);
            freq = first;
        } else if (type == 2) {
            if (scan_double(line, at, freq)) scan_dec(line, at, second);
        } else {
            if (scan_dec(line, at, first)) scan_dec(line, at, second);
        }
        if (type == 1) t.data[i] = first;
        if (type == 2) t.data[i] = phase_increment(freq, clock_hz);
        if (!t.control.empty()) t.control[i] = second;
    }
    return t;
}

}  // namespace DOZ
