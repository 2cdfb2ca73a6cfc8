/*
 * Formats printf-style arguments into a std::string by measuring the result first and writing it
 * second.
 */
#include "text_format.h"

#include <cstdarg>
#include <cstdio>

namespace kavex_tool {

std::string sformat(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s;
    if (n > 0) {
        // The extra byte holds vsnprintf's terminating null, which the next resize drops.
        s.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(s.data(), s.size(), fmt, again);
        s.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return s;
}

}  // namespace kavex_tool
