#pragma once
// DSM730: the first-generation DSM family's ways of writing module memory.
// The module plays one DDS frequency word per memory address; the host
// computes the whole chirp word by word (wave_function) and writes each
// sample as a low and a high 24-bit half in two passes. Three downloads:
// through a user page (dump_data_MA172), straight into the SRAM port for
// codes 253 to 255 (dump_data_to_upage) and the auxiliary page. Each runs
// between a prelude that puts the module into its memory-write state and a
// finale that restores what the prelude saved.
//
// The chirp generator is stateful: it must be asked for t = 0, 1, 2, ... in
// order; every caller here restarts at 0, which re-initialises the state.
//
// Blocking: the downloads wait 100 ms, 500 ms and 1000 ms at fixed points on
// the installed time source and poll the module's status up to 10 000 times
// after each user-page pass (no wait between polls).
#include <cstdint>
#include <cstdio>
#include <string>

#include <kavex/waveform_codes.h>

#include "device/doz_common_parser.h"
#include "families/kit/status_poll.h"
#include "hardware/module.h"

namespace DOZ::DSM {

class DSM730 : public DOZ_Common_Parser {
public:
    static constexpr uint32_t POLL_LIMIT = 10000;  // status polls after each user-page pass
    static constexpr uint32_t INT1_BIT = 0x8000;
    static constexpr uint32_t MARKER_BIT = 0x20000;
    static constexpr uint32_t VREF_DOWNLOAD = 0x226;  // mV, ASIC 0x0AC without a VREF-write model
    static constexpr uint32_t VREF_OTHER = 0x2EE;     // mV, other ASIC versions
    static constexpr uint32_t DATAN_DOWNLOAD = 0x708;

    // Dump directory ".", module status 0, waveform clock 2 GHz, the function
    // log "DSM_module_function" with its first line, module id 0x3000.
    DSM730();

    // --- the chirp generator -------------------------------------------------
    // One sample of the current record (user = 1: the record channel's user
    // data, state untouched).
    uint32_t wave_function1(uint32_t user, uint32_t t);
    // wave_function1, shifted right by 8 for the models whose table row says so.
    uint32_t wave_function(uint32_t user, uint32_t t);
    // wave_function(1, t) for user data (code 0x100), else wave_function(0, t).
    uint32_t fc(uint32_t t);
    // The packed memory words of one half (high or low, as the user-page
    // download writes them) for t = from .. from + n - 1, in order: n steps of
    // the generator, whose state carries on from the last call.
    void half_words(uint32_t user, bool high, uint32_t from, uint32_t n, uint32_t* out);

    // --- sample flags and the word layout --------------------------------------
    static uint32_t pack(uint32_t w) { return (w & 0xFFFFu) | ((w & 0x30000u) << 6); }
    static uint32_t INT1(uint32_t t) { return (t < 16 || t > 4096) ? INT1_BIT : 0; }
    uint32_t marker(uint32_t t) const;
    uint32_t bit_dds_reset(uint32_t t) const;

    // --- the family hooks ------------------------------------------------------
    // By code: 253..255 dump_data_to_upage(0), 0x100 dump_data(1), else dump_data(0).
    void dump_data() override;
    void dump_data_aux() override;
    void dump_data_aux(uint32_t start, uint32_t length) override;
    // "DSM_FW.c" below the output directory: the low and the high half of
    // t = 0 .. L - 1 as C byte arrays; a file that cannot be created gets nothing.
    void fw_data() override;

    // The MA172 download with ASIC version 0x0AC; on any other ASIC nothing is
    // sent and the outcome is not_supported.
    void dump_data(uint32_t user);
    // Through a user page of D + L words; "Out of uPages!!" leaves the module
    // in the prelude's state (no finale). The first failed transfer of the
    // data phase ends it: the user page is freed, the finale runs as far as
    // the module answers, progress ends at 100 and the outcome says so.
    void dump_data_MA172(uint32_t user);
    // Straight into the SRAM port: L words per half, no delay samples.
    void dump_data_to_upage(uint32_t user);
    void dump_data_prelude();
    void dump_data_finale();
    // The dump file "DSM_<name>.dat" in the dump directory (the name made one
    // plain file name, so it never leaves that folder).
    void write_data(uint32_t user);
    // Mode bit 1 of the first mode byte = on, then CPU command 107 with on.
    void dds_reset_memory(uint32_t on);

    // The parameter report lines written by the prelude.
    std::string parameter_report();

    // The DDS phase-reset control (it keeps the last state).
    DDS dds{usb};

    uint32_t page_size = 0x80000;
    uint32_t dds_reset_bit = 0x4000;
    uint32_t saved_vref = 0;
    uint32_t saved_datan = 0;
    uint8_t saved_pe = 0;
    uint8_t saved_ck2s = 0;
    uint8_t saved_rsel = 0;
    uint8_t saved_ate = 0;
    bool rsel_saved = false;  // the prelude's read of the GAL state came back
    uint32_t chirp_value = 0;
    uint32_t chirp_down = 0;

protected:
    // High-half flag bits of sample t: the control array's bits for user data
    // with one, else marker(t) OR bit_dds_reset(t).
    uint32_t marker_bits(uint32_t user, uint32_t t) const;
};

}  // namespace DOZ::DSM
