#pragma once
// The module status word (Common_API::get_status) bit by bit.
#include <cstdint>
#include <span>
#include <string>

#include <kavex/export.h>

namespace DOZ {

struct Status_Bit {
    uint32_t bit;
    const char* name;  // "ARMED", "BURST_MODE", ...
};

// The bits the status word defines, lowest first.
KAVEX_API std::span<const Status_Bit> status_bits();
// The names of the bits set, separated by spaces; "idle (no status bit set)"
// when none is.
KAVEX_API std::string status_text(uint32_t status);

}  // namespace DOZ
