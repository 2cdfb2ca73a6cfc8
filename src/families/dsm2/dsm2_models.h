#pragma once
// The DSM2 model table: what the DSM2 identification makes of the device
// category and subcategory the module reports. A module of no row keeps the
// module id and name it had.
#include <cstdint>
#include <span>

#include "families/kit/model_table.h"

namespace DOZ::DSM2 {

struct DSM2_Model {
    Kit::Model_Key key;
    uint32_t module_id = 0;       // 0: the module id stays
    const char* name = nullptr;   // null: the name stays
    bool fpga = false;            // sets the FPGA-present flag
    bool asic_version_0 = false;  // sets ASIC version 0
};

std::span<const DSM2_Model> dsm2_models();
// The row for this identity; null: none.
const DSM2_Model* dsm2_model(uint32_t cat, uint32_t subcat, uint32_t aux);

}  // namespace DOZ::DSM2
