#pragma once
// The AWG model table: what each AWG model is, found by the subcategory and
// aux code the module reports (the AWG identification ignores the category)
// or by the product id it was opened with. categorize applies a row; the
// download, the waveform layouts, the DAC selection and the tool look facts
// up by the module id within this family.
#include <cstdint>
#include <span>

#include "families/kit/model_table.h"
#include "waveform/layouts.h"

namespace DOZ::AWG {

// One model; -1, 0 and null values leave the module's setting as it was.
struct AWG_Model {
    Kit::Model_Key key;
    uint32_t module_id = 0;
    const char* name = nullptr;          // null: categorize never selects the row
    const char* categorize_line = nullptr;  // function-log line written before the name
    Layout layout = Layout::none;        // memory layout of the RAM words
    uint32_t dc_screen_step = 4;         // samples per step of the DC screen style
    bool dac_select_b = false;           // the DAC selection drives the second pair too
    bool prelude_clock_reset = true;     // the download prelude sends a second clock reset
    bool asic = false;                   // ASIC version 0x0AC and the VREF_write value
    uint16_t vref_write = 0;
    int intnp_bit = -1;
    int control_ram = -1;
    int control_half = -1;               // 0 low, 1 high
    int rams = -1;
    int halves = -1;
    uint32_t total_pages = 0;
    bool fpga = false;                   // FPGA present and the EEPROM signature flag below
    bool eprom_signatures = false;
};

// The ASIC version categorize sets for rows with `asic`.
inline constexpr uint16_t AWG_ASIC_VERSION = 0x0AC;

std::span<const AWG_Model> awg_models();

// The row categorize applies for a subcategory and aux code; null: none.
const AWG_Model* awg_model(uint32_t subcat, uint32_t aux);
// The row of a module opened with this product id; null: none.
const AWG_Model* awg_model_of_product(uint32_t pid);
// The first row with this AWG module id; null: none.
const AWG_Model* awg_model_of_id(uint32_t module_id);

}  // namespace DOZ::AWG
