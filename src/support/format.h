#pragma once
// printf-style formatting into a std::string, used wherever a log line or
// report text is given as a printf format.
#include <cstdarg>
#include <string>

namespace DOZ {

std::string sformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vsformat(const char* fmt, va_list args);

}  // namespace DOZ
