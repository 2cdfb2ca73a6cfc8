#pragma once
// Command_Args: reads the arguments of one command line the way the command
// tables describe them ("%d", "%x", "%lf", "%s"), without scanf: leading
// blanks are skipped, a number that is missing, unreadable or does not fit in
// 32 bits fails, and after the first failure every later read fails too (as
// a scanf stops at its first failed conversion). A failed read leaves its
// destination unchanged, so callers start from 0. Reads never go past the
// text's terminating NUL.
#include <cstddef>
#include <cstdint>
#include <string>

namespace DOZ {

class Command_Args {
public:
    // Reads from `text` on (null reads as empty).
    explicit Command_Args(const char* text) : p_(text ? text : "") {}

    bool read_int(int32_t& v);      // "%d": optional sign, decimal, -2^31 .. 2^31-1
    bool read_hex(uint32_t& v);     // "%x": optional sign and 0x, up to 0xFFFFFFFF
    bool read_double(double& v);    // "%lf"
    // "%s": the next word (no blanks); at most cap characters are kept, the
    // rest of the word is passed over.
    bool read_word(std::string& v, std::size_t cap);

    // Value forms: 0 when the read fails.
    int32_t d();
    uint32_t x();
    double lf();

    const char* rest() const { return p_; }
    bool failed() const { return failed_; }

private:
    void skip_blanks();

    const char* p_;
    bool failed_ = false;
};

// True for the blanks scanf skips (space, \t, \n, \v, \f, \r); any byte value.
inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace DOZ
