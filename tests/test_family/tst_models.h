#pragma once
// The test family's model table: one model, whatever the category.
#include <cstdint>
#include <span>

#include "families/kit/model_table.h"

namespace DOZ::TST {

struct TST_Model {
    Kit::Model_Key key;
    uint32_t module_id = 0;
    const char* name = nullptr;
    bool fpga = false;
};

inline constexpr const char* TST_UNKNOWN_NAME = "Unknown Device";

std::span<const TST_Model> tst_models();
const TST_Model* tst_model(uint32_t cat, uint32_t subcat, uint32_t aux);

}  // namespace DOZ::TST
