#pragma once
// AWG610: the AWG family's ways of writing waveform memory. The download
// (dump_data) asks the generator for every memory word of every RAM (and
// half), streams them through the current user page, and waits for the
// module after each RAM; the auxiliary page; the export of the memory words
// as firmware source arrays (fw_data). Both writes run between a prelude that
// puts the module into its memory-write state and a finale that restores the
// ASIC and module state the prelude saved.
//
// Blocking: a download waits 100 ms and 500 ms at fixed points and polls the
// module for up to 10 s per RAM, all on the installed time source.
#include <cstdint>
#include <cstdio>
#include <string>

#include "device/doz_common_parser.h"
#include "families/awg/muxdac.h"
#include "families/kit/status_poll.h"
#include "waveform/wave_stream.h"

namespace DOZ::AWG {

class AWG610 : public DOZ_Common_Parser, public MUXDAC {
public:
    static constexpr uint32_t POLL_LIMIT = 100;    // status polls per RAM
    static constexpr uint32_t POLL_MS = 100;
    static constexpr uint32_t VREF_DEFAULT = 0x2EE;  // mV, ASIC versions other than 0x0AC

    // Switches the function log on, names it "AWG_module_function" and writes
    // its first line. Sends nothing.
    AWG610();

    // Downloads the current record into the current user page (command
    // "download"). Progress runs 25, 50, 75, then from 0 by RAM steps, 91,
    // 100. Too few free uPages: "Out of uPages!!", progress 100, and the module
    // is left in the prelude's state (no finale). The first failed transfer of
    // the prelude or the data phase ends it: nothing more is sent, the user
    // page is freed, the finale puts back what the prelude changed while the
    // module answers, progress ends at 100 and the outcome names the failure.
    void dump_data() override;
    // dump_data_aux(the page manager's aux delay, its guard length).
    void dump_data_aux() override;
    // Prelude, auxiliary-page command (73, delay, guard), 100 ms, finale.
    void dump_data_aux(uint32_t delay, uint32_t guard) override;
    // Writes the memory words of the current record as C arrays to
    // "AWG_FW.dat" (below the output directory), replacing it; a file that
    // cannot be created gets nothing.
    void fw_data() override;

    // Bits 16-17 of an 18-bit word move to bits 22-23 of the 3-byte stream word.
    static uint32_t pack(uint32_t w) { return stream_word(w); }

    // Words per RAM of a download of `total` samples (delay + data length):
    // divided by the samples per word of the model's layout (4 for an id
    // without one), rounded up, then up to a multiple of 4.
    static uint32_t download_words(uint32_t module_id, uint32_t total);
    // Words per RAM that fw_data writes: data length /16, /8 or /4, truncated.
    static uint32_t fw_data_words(uint32_t module_id, uint32_t data_length);

    // The download report lines, as written to the function log.
    std::string download_report();

    // State saved by the prelude, valid until the finale.
    uint32_t saved_vref = 0;
    uint32_t saved_datan = 0;
    uint8_t saved_pe = 0;
    uint8_t saved_ck2s = 0;
    uint8_t saved_gal_rsel = 0;
    uint8_t saved_ate = 0;
    uint8_t saved_doff = 0;
    bool gal_rsel_saved = false;  // the prelude's read of the GAL state came back

protected:
    void prelude();
    void finale();
    // Waits for the module to finish the RAM transfer ("Error in
    // Downloading!!" when it never does).
    Kit::Poll_Result wait_ram_written();

    // Serial number for the dump file name.
    uint32_t serial_number() const { return usb.di.sn; }
    // What the progress observer was last told (kept up only while one is set).
    Progress_Report observed_;
};

}  // namespace DOZ::AWG
