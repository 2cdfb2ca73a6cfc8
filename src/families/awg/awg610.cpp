/*
 * Works out how many memory words a waveform needs in each RAM and builds the text report of a
 * download. Both word counts divide samples by the samples per word of the module's layout, but
 * they round differently: dump_data() sizes its RAM passes with the one that rounds up, fw_data()
 * its arrays with the one that truncates. prelude() writes the report to the function log once the
 * write settings are made.
 */
#include "families/awg/awg610.h"

#include "families/kit/clr_steps.h"

#include "support/format.h"
#include "waveform/layouts.h"

namespace DOZ::AWG {

namespace {

// The memory layout's samples per word; an id without a layout counts 4.
uint32_t samples_per_word_of(uint32_t id) {
    // The fallback to 4 also keeps the divisor in both word counts from being zero.
    const uint32_t n = layout_samples(layout_of(id));
    return n != 0 ? n : 4;
}

}  // namespace

AWG610::AWG610() : MUXDAC(usb, fpga, common) {
    Kit::open_function_log(*this, "AWG_module_function", "AWG generic function log file initiadted\n");
}

// With 4 samples per word, 17 samples need 5 words, which become 8. A total of 0 stays 0.
uint32_t AWG610::download_words(uint32_t module_id, uint32_t total) {
    const uint64_t n = samples_per_word_of(module_id);
    // The sum is 64-bit because adding n - 1 to a total near 0xFFFFFFFF would wrap in 32 bits.
    uint64_t w = (static_cast<uint64_t>(total) + n - 1) / n;
    w = (w + 3) / 4 * 4;
    return static_cast<uint32_t>(w);
}

// The delay is not counted and a partial last word is dropped: 17 samples at 4 per word give 4.
uint32_t AWG610::fw_data_words(uint32_t module_id, uint32_t data_length) {
    return data_length / samples_per_word_of(module_id);
}

// Reads the current record through wave.wf, which must not be null.
std::string AWG610::download_report() {
    const WF& r = *wave.wf;
    std::string s;
    s += "\n\n-------------------------------------\n";
    s += "In Downloading DATA";
    s += "\n-------------------------------------\n";
    s += sformat("memory_depth:  %X\n", r.memory_depth);
    s += sformat("delay:  %X\n", r.delay);
    s += sformat("data_length:   %X\n", r.data_length);
    s += sformat("marker start:  %X\n", r.marker[0].start);
    s += sformat("marker width:  %X\n", r.marker[0].width);
    s += sformat("marker2 start: %X\n", r.marker[1].start);
    s += sformat("marker2 width: %X\n", r.marker[1].width);
    s += sformat("marker3 start: %X\n", r.marker[2].start);
    s += sformat("marker3 width: %X\n", r.marker[2].width);
    s += "---- Mask\n";
    s += sformat("function mask: %03X\n", wave.function_mask & 0xFFF);
    for (int d = 0; d < 4; ++d) {
        s += sformat("mask_bank[%d]: ", d);
        s += sformat("%03X\n", wave.mask_bank[static_cast<std::size_t>(d)] & 0xFFF);
    }
    for (int d = 0; d < 3; ++d) {
        s += sformat("mask_ram[%d]:  ", d);
        s += sformat("%03X\n", wave.mask_ram[static_cast<std::size_t>(d)] & 0xFFF);
    }
    s += "---- User Control\n";
    const unsigned ch = r.channel;
    // The channel indexes two-entry data here, so it is tested first; other channels report no
    // control and size 0.
    const bool control = ch < 2 && !common.user_control[ch].empty();
    s += sformat("User Control Exist: %s\n", control ? "true" : "false");
    s += sformat("User Data Size: %X\n", ch < 2 ? common.user_data_size[ch] : 0u);
    s += "---- uPage Parameters\n";
    s += sformat("INTNP Width: %d\n", static_cast<int>(asic.intnp_width));
    s += sformat("INTNP Delay: %d\n", static_cast<int>(asic.intnp_delay));
    s += sformat("INTNP bit:   %d\n", module.intnp_bit);
    s += sformat("Guard Length:%X\n", pages.guard_length);
    s += sformat("AUX Delay:   %d\n", pages.aux_delay);
    s += "---- Memory Hardware Info\n";
    s += sformat("INTNP RAM: %d\n", module.intnp_ram);
    s += sformat("RAM Number: %d\n", module.ram_number);
    s += sformat("RAM Bit: %d\n", 18 * module.ram_banks);
    s += sformat("uPage Number: %d\n", pages.total_pn_get());
    s += "\n-------------------------------------\n";
    s += "End of Downloading DATA";
    s += "\n-------------------------------------\n";
    return s;
}

}  // namespace DOZ::AWG
