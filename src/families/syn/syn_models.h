#pragma once
// The SYN model table: what the SYN identification makes of the device
// category the module reports. A module of no row keeps its module id and is
// named "Unknown Device".
#include <cstdint>
#include <span>

#include "families/kit/model_table.h"

namespace DOZ::SYN {

struct SYN_Model {
    Kit::Model_Key key;
    uint32_t module_id = 0;
    const char* name = nullptr;
    bool fpga = false;
    bool asic_version_0 = false;
};

inline constexpr const char* SYN_UNKNOWN_NAME = "Unknown Device";

std::span<const SYN_Model> syn_models();
// The row for this identity; null: none.
const SYN_Model* syn_model(uint32_t cat, uint32_t subcat, uint32_t aux);

}  // namespace DOZ::SYN
