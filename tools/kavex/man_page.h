#pragma once
// The manual page of the tool, made from its own help texts.
#include <string>

#include "cli.h"

namespace kavex_tool {

// The page in man(7) markup: the global options, then a section per
// command holding its help as written (usage, units, ranges, defaults,
// examples). With `only`: a page of that command alone (kavex-NAME(1)).
std::string man_page(const Command* only = nullptr);

}  // namespace kavex_tool
