/*
 * Holds the model facts as a constant table and answers lookups in it by reported identity or by
 * module id. An identity lookup always yields a row, while an id lookup can yield null, which
 * callers must check.
 */
#include "families/dsm/dsm_models.h"

namespace DOZ::DSM {

namespace {

using Kit::ANY;
using Kit::by_identity;

// Rows with exact subcategories stand before the ANY rows that also match them: 3/2 is the DSM776,
// 3/9 falls to the DSM736 and 7/1 to the last row. The DSM776's extra reset bit 0x2000 fits
// because words shifted right by 8 fill only bits 0-5 of the high half.
const DSM_Model MODELS[] = {
    {.key = by_identity(3, 1, ANY), .module_id = 0x3300, .name = "DSM737", .version_app = 4.0, .fpga = true,
     .eprom_signatures = true, .download_vref_write = true},
    {.key = by_identity(3, 2, ANY), .module_id = 0x3700, .name = "DSM776", .version_app = 4.0,
     .dds_reset_bit = 0x4000 | 0x2000, .word_shift8 = true},
    {.key = by_identity(3, 3, ANY), .module_id = 0x3301, .name = "DSM737-4", .version_app = 4.0, .fpga = true,
     .eprom_signatures = true, .upage_number = 0x100, .total_pages = 0x100, .upage_size = 0xFFC},
    {.key = by_identity(3, ANY, ANY), .module_id = 0x3001, .name = "DSM736"},
    {.key = by_identity(5, 1, ANY), .module_id = 0x5001, .name = "DST590", .fpga = true, .eprom_signatures = true,
     .word_shift8 = true, .download_vref_write = true},
    {.key = by_identity(5, ANY, ANY), .module_id = 0, .name = "DSM_Unknown"},
    {.key = by_identity(ANY, ANY, ANY), .module_id = 0x3000, .name = "DSM_730"},
};

struct Rom_Image {
    uint32_t cat;
    uint32_t subcat;
    const char* file;
};

const Rom_Image ROM_IMAGES[] = {
    {3, 1, "dsm737.hex"},
    {5, 1, "dst590.hex"},
};

}  // namespace

uint32_t dsm_asic_version(uint32_t cat) { return (cat == 3 || cat == 5) ? 0x0AC : 0x0A0; }

std::span<const DSM_Model> dsm_models() { return MODELS; }

const DSM_Model& dsm_model(uint32_t cat, uint32_t subcat) {
    // The last row matches everything, so a row is always found.
    return *Kit::model_by_identity(dsm_models(), cat, subcat, 0);
}

const DSM_Model* dsm_model_of_id(uint32_t module_id) { return Kit::model_by_id(dsm_models(), module_id); }

const char* dsm_rom_image(uint32_t cat, uint32_t subcat) {
    // Both numbers must match exactly, so 3/2 gives null.
    for (const Rom_Image& r : ROM_IMAGES)
        if (r.cat == cat && r.subcat == subcat) return r.file;
    return nullptr;
}

}  // namespace DOZ::DSM
