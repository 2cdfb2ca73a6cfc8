/*
 * Formats into a stack buffer first and pays for a heap buffer and a second pass only when the
 * text is too long.
 */
#include "support/format.h"

#include <cstdio>
#include <vector>

namespace DOZ {

std::string vsformat(const char* fmt, va_list args) {
    if (fmt == nullptr) return {};
    char small[512];
    va_list copy;
    // The first pass uses up its va_list; args must stay fresh for the second.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    // n excludes the NUL: 511 fits, 512 does not.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string sformat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = vsformat(fmt, args);
    va_end(args);
    return s;
}

}  // namespace DOZ
