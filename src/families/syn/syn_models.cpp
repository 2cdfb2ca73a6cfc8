/*
 * Looks up the model row for a reported identity; category 6 matches with any subcategory and aux
 * code.
 */
#include "families/syn/syn_models.h"

namespace DOZ::SYN {

namespace {

using Kit::ANY;
using Kit::by_identity;

const SYN_Model MODELS[] = {
    {.key = by_identity(6, ANY, ANY), .module_id = 0x3100, .name = "SYN_841", .fpga = true, .asic_version_0 = true},
};

}  // namespace

// The table has static storage, so the span stays valid after the call.
std::span<const SYN_Model> syn_models() { return MODELS; }

const SYN_Model* syn_model(uint32_t cat, uint32_t subcat, uint32_t aux) {
    return Kit::model_by_identity(syn_models(), cat, subcat, aux);
}

}  // namespace DOZ::SYN
