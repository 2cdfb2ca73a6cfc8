#pragma once
// printf into a std::string: the one text-format helper of the tool.
#include <string>

namespace kavex_tool {

std::string sformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kavex_tool
