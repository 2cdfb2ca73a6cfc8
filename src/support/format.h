#pragma once
// printf-style formatting into a std::string, used wherever a log line or
// report text is given as a printf format.
#include <kavex/export.h>
#include <cstdarg>
#include <string>

namespace DOZ {

// Exported from the shared library for the simulator library, which links
// against it; not part of the public headers.
KAVEX_API std::string sformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vsformat(const char* fmt, va_list args);

}  // namespace DOZ
