/*
 * Looks up the model row for a reported identity; category 7 is the one match, and another
 * category gives null.
 */
#include "families/wm/wm_models.h"

namespace DOZ::WM {

namespace {

using Kit::ANY;
using Kit::by_identity;

const WM_Model MODELS[] = {
    {.key = by_identity(7, ANY, ANY), .module_id = 0x4000, .name = "WM_455", .fpga = true, .asic_version_0 = true},
};

}  // namespace

// The span views a table with static storage.
std::span<const WM_Model> wm_models() { return MODELS; }

const WM_Model* wm_model(uint32_t cat, uint32_t subcat, uint32_t aux) {
    return Kit::model_by_identity(wm_models(), cat, subcat, aux);
}

}  // namespace DOZ::WM
