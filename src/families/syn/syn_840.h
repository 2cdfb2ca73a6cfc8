#pragma once
// SYN_840: the register operations of the two-channel synthesizer (channels A
// and B). The FPGA holds a 32-bit frequency code and a 12-bit phase code per
// channel; the host writes a code into the channel's registers and pulses the
// reset, synchronisation and strobe controls so that the module takes it
// over. The control bits (registers 10 and 11) start from the FPGA layer's
// recorded copy of their register. Without an FPGA nothing is sent and the
// outcome says no_fpga.
//
// The module has no host-computed sample memory: the download hooks do
// nothing and the sample function gives 0.
#include <cstdint>

#include "device/doz_common_parser.h"
#include "hardware/module.h"

namespace DOZ::SYN {

class SYN_840 : public DOZ_Common_Parser {
public:
    static constexpr uint8_t REG_CONTROL = 10;  // bits 0-1 reset, 2-3 RZ, 4-7 sync pattern
    static constexpr uint8_t REG_STROBE = 11;   // bits 0-1
    static constexpr uint8_t REG_FREQ_A = 30;   // 30..33, low byte first
    static constexpr uint8_t REG_PHASE_A = 34;  // 34 bits 0-7, 35 bits 8-11
    static constexpr uint8_t REG_FREQ_B = 40;
    static constexpr uint8_t REG_PHASE_B = 44;
    static constexpr uint8_t SYNC_ON = 0x50;
    static constexpr uint8_t SYNC_OFF = 0xA0;

    // Dump directory ".", module status 0, generator clock 2 GHz, function
    // log on with "SYN_840 INI\n", module id 0x3200. Sends nothing.
    SYN_840();

    void reset(bool b);   // register 10 bits 0-1 = b, b
    void synci(bool b);   // register 10 = (copy AND 0x0F) OR 0x50 (b) / 0xA0
    void rz(bool b);      // register 10 bits 2-3 = b, b
    void strobe(bool b);  // register 11 bits 0-1 = b, b
    void vina(uint32_t v);  // registers 30..33
    void vinb(uint32_t v);  // registers 40..43
    void pina(uint32_t v);  // 34 = v bits 0-7, 35 = v bits 8-11
    void pinb(uint32_t v);  // 44, 45

    // Reset, synchronisation, strobe and synchronisation pulses.
    void reset_strobe_sync();
    // The frequency take-over: the code, then reset_strobe_sync.
    void vina_set(uint32_t v);
    void vinb_set(uint32_t v);
    // The phase take-over: reset and synchronisation pulses, the code, a
    // strobe pulse; channel A ends with one more synchronisation pulse,
    // channel B does not.
    void pina_set(uint32_t v);
    void pinb_set(uint32_t v);

    uint32_t fc(uint32_t) const { return 0; }
    void dump_data() override {}
    void dump_data_aux() override {}
    void dump_data_aux(uint32_t, uint32_t) override {}
    void fw_data() override {}

protected:
    // True when the module has an FPGA; otherwise notes no_fpga naming `what`
    // (unless `quiet`).
    bool fpga_gate(const char* what, bool quiet = false);
    // reset(b) without a no_fpga note: for the opening, which runs before
    // the identification tells whether there is an FPGA.
    void reset_quiet(bool b);

private:
    void control(uint8_t reg, uint8_t mask, uint8_t bits, const char* what, bool quiet = false);
    void pulse_reset();
    void pulse_sync();
    void pulse_strobe();
};

}  // namespace DOZ::SYN
