#pragma once
// The page's files (tools/kavex/web/assets), built into the program.
#include <optional>
#include <string_view>

namespace kavex_web {

// The text of the asset with this file name ("index.html", "app.js", ...).
std::optional<std::string_view> asset(std::string_view name);

}  // namespace kavex_web
