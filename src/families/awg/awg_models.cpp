/*
 * Holds the facts that tell the AWG models apart and finds a row in one of three ways: by reported
 * identity, by product id or by module id. The identity search takes a module's codes to its row,
 * and the module id in that row is the key for later lookups such as the one in the download
 * prelude. Each lookup can return null, so callers must test the result.
 */
#include "families/awg/awg_models.h"

namespace DOZ::AWG {

namespace {

using Kit::ANY;
using Kit::by_identity;
using Kit::by_product_id;

// Shared by the rows with asic set, except id 0x1700, which has its own 0x3E8.
constexpr uint16_t VREF = 0x320;

// Exact rows stand before the ANY row of the same subcategory: 2 with aux 2 finds 0x1400, while 2
// with aux 1 falls through to id 1. Id 0x1400 appears twice and a search by id returns the first,
// so facts looked up by id must agree in both rows.
const AWG_Model MODELS[] = {
    {.key = by_identity(ANY, 2, 0), .module_id = 0x1000, .name = "AWG620", .layout = Layout::ram3,
     .asic = true, .vref_write = VREF, .total_pages = 16},
    {.key = by_identity(ANY, 2, 2), .module_id = 0x1400, .name = "AWG640", .layout = Layout::sample8,
     .dc_screen_step = 8, .prelude_clock_reset = false, .asic = true, .vref_write = VREF, .intnp_bit = 2, .control_ram = 5, .control_half = 0,
     .rams = 6, .total_pages = 16},
    {.key = by_identity(ANY, 2, ANY), .module_id = 1, .name = "AWG", .layout = Layout::ram3, .asic = true,
     .vref_write = VREF, .total_pages = 16},
    {.key = by_identity(ANY, 3, 0), .module_id = 0x2200, .name = "DWG_315_Tester",
     .categorize_line = "DWG 315 Tester\n", .layout = Layout::sample16, .asic = true, .vref_write = VREF,
     .intnp_bit = 0, .control_ram = 2, .control_half = 1, .rams = 6, .halves = 2, .total_pages = 8},
    {.key = by_identity(ANY, 4, ANY), .module_id = 0x1400, .name = "AWG640", .layout = Layout::sample8,
     .dc_screen_step = 8, .prelude_clock_reset = false, .asic = true, .vref_write = VREF, .intnp_bit = 2, .control_ram = 5, .control_half = 0,
     .rams = 6, .total_pages = 16, .fpga = true, .eprom_signatures = true},
    {.key = by_identity(ANY, 5, ANY), .module_id = 0x1800, .name = "AWG_680", .layout = Layout::sample16,
     .dc_screen_step = 16, .asic = true, .vref_write = VREF, .intnp_bit = 0, .control_ram = 2, .control_half = 1,
     .rams = 6, .halves = 2, .total_pages = 8, .fpga = true, .eprom_signatures = true},
    {.key = by_identity(ANY, 6, ANY), .module_id = 0x1700, .name = "AWG626", .layout = Layout::two_channel,
     .dac_select_b = true, .asic = true, .vref_write = 0x3E8, .intnp_bit = 2, .control_ram = 5, .control_half = 0,
     .rams = 6, .total_pages = 16, .fpga = true, .eprom_signatures = true},
    {.key = by_identity(ANY, 7, ANY), .module_id = 0x4000, .name = "WM455", .fpga = true,
     .eprom_signatures = false},
    // Opened with product id 0x102: the 4-bit memory; identified by no subcategory.
    {.key = by_product_id(0x102), .module_id = 2, .layout = Layout::bit4},
};

}  // namespace

std::span<const AWG_Model> awg_models() { return MODELS; }

// The 0 passed as category has no effect, because the identity rows accept any category.
const AWG_Model* awg_model(uint32_t subcat, uint32_t aux) {
    // The AWG identification reads no category.
    return Kit::model_by_identity(awg_models(), 0, subcat, aux);
}

const AWG_Model* awg_model_of_product(uint32_t pid) { return Kit::model_by_product_id(awg_models(), pid); }

const AWG_Model* awg_model_of_id(uint32_t module_id) { return Kit::model_by_id(awg_models(), module_id); }

}  // namespace DOZ::AWG
