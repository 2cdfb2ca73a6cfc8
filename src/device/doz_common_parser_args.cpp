/*
 * Reads numbers and words from a command text by moving one cursor, p_, over it. Each reader first
 * checks the shared failure flag, skips blanks, converts, and moves the cursor past what it used.
 * The value forms build on the readers and turn a failure into 0.
 */
#include "device/doz_common_parser_args.h"

#include <cerrno>
#include <cstdlib>

namespace DOZ {

namespace {

// Gives -1 for the terminating NUL too, which ends the digit loops at the end of the text.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void Command_Args::skip_blanks() {
    while (is_blank(*p_)) ++p_;
}

bool Command_Args::read_int(int32_t& v) {
    if (failed_) return false;
    skip_blanks();
    // Works on a copy, so when no digit follows, the cursor stays in front of the sign.
    const char* q = p_;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (!(*q >= '0' && *q <= '9')) return failed_ = true, false;
    // The magnitude may reach 2^31 for a negative number; anything larger is
    // not a 32-bit number and fails rather than wrapping to some other value.
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    uint64_t m = 0;
    bool overflow = false;
    for (; *q >= '0' && *q <= '9'; ++q) {
        // After an overflow the remaining digits are still passed over but no longer added, so m
        // cannot wrap back into range.
        if (!overflow) {
            m = m * 10 + static_cast<uint64_t>(*q - '0');
            if (m > limit) overflow = true;
        }
    }
    p_ = q;
    if (overflow) return failed_ = true, false;
    // Negated in 64 bits because 2147483648 does not fit a positive int32_t.
    v = negative ? static_cast<int32_t>(-static_cast<int64_t>(m)) : static_cast<int32_t>(m);
    return true;
}

bool Command_Args::read_hex(uint32_t& v) {
    if (failed_) return false;
    skip_blanks();
    const char* q = p_;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    // The prefix counts only when a hex digit follows: "0x1F" gives 31, while "0xg" reads as 0 and
    // leaves "xg".
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && hex_digit(q[2]) >= 0) q += 2;
    if (hex_digit(*q) < 0) return failed_ = true, false;
    uint64_t m = 0;
    bool overflow = false;
    for (; hex_digit(*q) >= 0; ++q) {
        if (!overflow) {
            m = (m << 4) | static_cast<uint64_t>(hex_digit(*q));
            if (m > 0xFFFFFFFFull) overflow = true;
        }
    }
    p_ = q;
    if (overflow) return failed_ = true, false;
    const uint32_t u = static_cast<uint32_t>(m);
    // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
    v = negative ? 0u - u : u;
    return true;
}

bool Command_Args::read_double(double& v) {
    if (failed_) return false;
    skip_blanks();
    char* end = nullptr;
    errno = 0;
    const double r = std::strtod(p_, &end);
    // strtod leaves end at the start when it converted nothing, which is the one failure
    // recognised here.
    if (end == p_) return failed_ = true, false;
    p_ = end;
    v = r;
    return true;
}

bool Command_Args::read_word(std::string& v, std::size_t cap) {
    if (failed_) return false;
    skip_blanks();
    if (*p_ == '\0') return failed_ = true, false;
    // Collected separately so that v changes only on success; characters beyond cap are consumed
    // but not kept.
    std::string w;
    for (; *p_ != '\0' && !is_blank(*p_); ++p_)
        if (w.size() < cap) w += *p_;
    v = std::move(w);
    return true;
}

int32_t Command_Args::d() {
    int32_t v = 0;
    read_int(v);
    return v;
}

uint32_t Command_Args::x() {
    uint32_t v = 0;
    read_hex(v);
    return v;
}

double Command_Args::lf() {
    double v = 0.0;
    read_double(v);
    return v;
}

}  // namespace DOZ
