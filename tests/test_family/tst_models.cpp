/*
 * Holds a one-row model table whose key is ANY in all three identity fields, and looks identities
 * up in it.
 */
#include "tst_models.h"

namespace DOZ::TST {

namespace {

const TST_Model MODELS[] = {
    {.key = Kit::by_identity(Kit::ANY, Kit::ANY, Kit::ANY), .module_id = 0x7E00, .name = "TST100", .fpga = true},
};

}  // namespace

std::span<const TST_Model> tst_models() { return MODELS; }

const TST_Model* tst_model(uint32_t cat, uint32_t subcat, uint32_t aux) {
    return Kit::model_by_identity(tst_models(), cat, subcat, aux);
}

}  // namespace DOZ::TST
