#pragma once
// The families as the library's identity table names them (kavex/module.h),
// under the names the server code uses.
#include <cstdint>
#include <optional>

#include <kavex/module.h>

namespace kavex_tool {

using Family = DOZ::Family;
using DOZ::family_name;
// The family of a module of this product id and category.
inline std::optional<Family> family_of(uint32_t pid, uint32_t cat) { return DOZ::family_of(pid, cat); }

}  // namespace kavex_tool
