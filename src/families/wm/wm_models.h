#pragma once
// The WM model table: what the WM identification makes of the device
// category the module reports (subcategory and aux code are not read).
#include <cstdint>
#include <span>

#include "families/kit/model_table.h"

namespace DOZ::WM {

struct WM_Model {
    Kit::Model_Key key;
    uint32_t module_id = 0;       // the module id it sets
    const char* name = nullptr;   // the module name it assigns
    bool fpga = false;            // sets the FPGA-present flag
    bool asic_version_0 = false;  // sets ASIC version 0
};

// The name a module of no row gets (its module id stays).
inline constexpr const char* WM_UNKNOWN_NAME = "Unknown Device";

std::span<const WM_Model> wm_models();
// The row for this identity; null: none.
const WM_Model* wm_model(uint32_t cat, uint32_t subcat, uint32_t aux);

}  // namespace DOZ::WM
