/*
 * Maps the identity a DSM2 module reports to its settings by scanning a fixed table in order.
 */
#include "families/dsm2/dsm2_models.h"

namespace DOZ::DSM2 {

namespace {

using Kit::ANY;
using Kit::by_identity;

// The row with subcategory ANY must stay last, or it would claim subcategories 1 and 2 as 0x3200
// too.
const DSM2_Model MODELS[] = {
    {.key = by_identity(4, 1, ANY), .module_id = 0x3100, .name = "SYN_841", .fpga = true, .asic_version_0 = true},
    // Subcategory 2 has no FPGA: its register operations send nothing.
    {.key = by_identity(4, 2, ANY), .asic_version_0 = true},
    {.key = by_identity(4, ANY, ANY), .module_id = 0x3200, .name = "DSM_526", .fpga = true, .asic_version_0 = true},
};

}  // namespace

std::span<const DSM2_Model> dsm2_models() { return MODELS; }

const DSM2_Model* dsm2_model(uint32_t cat, uint32_t subcat, uint32_t aux) {
    return Kit::model_by_identity(dsm2_models(), cat, subcat, aux);
}

}  // namespace DOZ::DSM2
