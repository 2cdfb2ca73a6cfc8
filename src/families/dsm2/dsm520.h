#pragma once
// DSM520: the register operations of a second-generation DSM module, whose
// FPGA generates the chirps itself. The host writes the chirp start, stop and
// step words, the reset times, the data length and the marker window into
// FPGA registers 8 to 32 and switches the run modes.
//
// Some operations start from the FPGA layer's recorded copy of a register
// (acc, clock, clock_pol_set, clock_div_set, the strobe of clock_freq), the
// others from a fresh read of the module; each says which. A fresh read that
// fails writes nothing (the outcome names it). Without an FPGA nothing is
// sent, reads give 0 and the outcome says no_fpga.
//
// The module has no host-computed sample memory: the download hooks do
// nothing and the sample function gives 0.
#include <cstdint>

#include "device/doz_common_parser.h"
#include "hardware/module.h"

namespace DOZ::DSM2 {

class DSM520 : public DOZ_Common_Parser {
public:
    static constexpr uint8_t REG_CLOCK = 8;   // bit 0 on, bit 1 polarity, bits 2-4 divider
    static constexpr uint8_t REG_RUN = 9;     // bit 0 acc, 1 free run, 2 arm, 4 abort, 5 DDS reset, 6 triangle
    static constexpr uint8_t REG_CHIRP1 = 10; // 10..13, low byte first
    static constexpr uint8_t REG_CHIRP2 = 14;
    static constexpr uint8_t REG_CHIRP3 = 18;
    static constexpr uint8_t REG_FREQ_STROBE = 22;
    static constexpr uint8_t REG_MARKER_ENABLE = 23;
    static constexpr uint8_t REG_DATALENGTH = 24;
    static constexpr uint8_t REG_MARKER_START = 28;
    static constexpr uint8_t REG_MARKER_WIDTH = 29;
    static constexpr uint8_t REG_RESET_T1 = 30;  // T2 31, T3 32
    static constexpr uint8_t HSR_CLOCK = 9;      // measured clock frequency

    // Dump directory ".", module status 0, generator clock 2 GHz, function
    // log on with "DSM520 INI\n", module id 0x3200. Sends nothing.
    DSM520();

    void acc(bool b);             // recorded copy of 9, bit 0
    void clock(bool b);           // recorded copy of 8, bit 0
    void clock_pol_set(bool b);   // recorded copy of 8, bit 1
    void clock_div_set(uint8_t d);  // recorded copy of 8, bits 2-4 = d & 7
    void free_run(bool b);        // read 9, bit 1
    void arm(bool b);             // read 9, bit 2
    void abort(bool b);           // read 9, bit 4
    void ddsrst(bool b);          // read 9, bit 5
    void triangle_chirp(bool b);  // read 9, bit 6

    // Four bytes, least significant to the lowest register; the getters read
    // the four registers most significant first.
    void chirp1_set(uint32_t v);
    void chirp2_set(uint32_t v);
    void chirp3_set(uint32_t v);
    uint32_t chirp1_get();
    uint32_t chirp2_get();
    uint32_t chirp3_get();
    void datalength_set(uint32_t v);
    uint32_t datalength_get();

    // One byte each (the low byte of v).
    void reset_t1_set(uint32_t v);
    void reset_t2_set(uint32_t v);
    void reset_t3_set(uint32_t v);
    uint32_t reset_t1_get();
    uint32_t reset_t2_get();
    uint32_t reset_t3_get();
    void marker_start_set(uint32_t v);
    void marker_width_set(uint32_t v);
    uint32_t marker_start_get();
    uint32_t marker_width_get();

    void marker_enable_set(bool b);  // read 23, bit 0
    bool marker_enable_get();        // bit 0 of a read of 23
    // The register bit of the marker polarity is not known: the setter sends
    // nothing, and the getter reads bit 0 of register 23 (the enable bit).
    void marker_polarity_set(bool) {}
    bool marker_polarity_get();

    // Pulses bit 0 of register 22 (from its recorded copy), then reads status
    // register 9: the measured clock.
    uint8_t clock_freq();

    uint32_t fc(uint32_t) const { return 0; }
    void dump_data() override {}
    void dump_data_aux() override {}
    void dump_data_aux(uint32_t, uint32_t) override {}
    void fw_data() override {}

    DDS dds;

protected:
    // True when the module has an FPGA; otherwise notes no_fpga naming `what`.
    bool fpga_gate(const char* what);

private:
    void set_word(uint8_t first, uint32_t v, const char* what);
    uint32_t get_word(uint8_t first, const char* what);
    void set_byte(uint8_t reg, uint32_t v, const char* what);
    uint32_t get_byte(uint8_t reg, const char* what);
    void copy_bits(uint8_t reg, uint8_t mask, uint8_t bits, const char* what);  // from the recorded copy
    void read_bits(uint8_t reg, uint8_t mask, uint8_t bits, const char* what);  // from a fresh read
};

}  // namespace DOZ::DSM2
