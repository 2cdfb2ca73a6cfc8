#pragma once
// The DSM model table: what each first-generation DSM or DST model is, found
// by the category and subcategory the module reports (the DSM identification
// reads no aux code). categorize applies a row; the download, the chirp
// generator and the boot look facts up in it, never by switching over ids.
#include <cstdint>
#include <span>

#include "families/kit/model_table.h"

namespace DOZ::DSM {

// One model; 0, 0.0 and null values leave the module's setting as it was.
struct DSM_Model {
    Kit::Model_Key key;
    uint32_t module_id = 0;
    const char* name = nullptr;
    double version_app = 0.0;        // 0.0: stays as Common_API::ini left it
    bool fpga = false;               // FPGA present
    bool eprom_signatures = false;   // signature table held in the EEPROM
    uint32_t dds_reset_bit = 0;      // 0: the family's 0x4000 stays
    uint32_t upage_number = 0;       // page manager geometry (0: unchanged)
    uint32_t total_pages = 0;
    uint32_t upage_size = 0;
    bool word_shift8 = false;        // the chirp words are shifted right by 8
    bool download_vref_write = false;  // the download's vref is the VREF-write value
};

// The ASIC version a category gets: 0x0AC for categories 3 and 5, else 0x0A0.
uint32_t dsm_asic_version(uint32_t cat);

std::span<const DSM_Model> dsm_models();

// The row for a category and subcategory (the last rows catch every other).
const DSM_Model& dsm_model(uint32_t cat, uint32_t subcat);
// The first row with this module id, or null.
const DSM_Model* dsm_model_of_id(uint32_t module_id);

// The firmware image a module on its boot firmware needs, by the category
// and subcategory the connection reports; null when it has none.
const char* dsm_rom_image(uint32_t cat, uint32_t subcat);

}  // namespace DOZ::DSM
