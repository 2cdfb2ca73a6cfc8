#pragma once
// Module_Specific: controls of particular models. The two-channel DST outputs
// (reset, I/Q, modulation select, synchronisation pulses) and the
// return-to-zero switches are read-modify-writes of one FPGA SFR, so they do
// nothing on a module without an FPGA. The output-stage DAC controls are raw
// EP1 packets with opcode 204.
#include <cstdint>

#include "hardware/module_fpga.h"
#include "usb/uidc2.h"

namespace DOZ {

class Module_Specific {
public:
    static constexpr uint8_t SFR_DST_CONTROL = 43;
    static constexpr uint8_t SFR_DST_SYNC = 44;
    static constexpr uint8_t SFR_RZ = 46;

    Module_Specific(USB::UIDC2& usb, Module_FPGA& fpga);

    void DST_set_reset(bool on);    // SFR 43 bits 0 and 1 together
    void DST_set_reset_A(bool on);  // SFR 43 bit 0
    void DST_set_reset_B(bool on);  // bit 1
    void DST_set_IQ_A(bool on);     // bit 2
    void DST_set_IQ_B(bool on);     // bit 3
    void DST_set_modsel_A(bool on); // bit 6
    void DST_set_modsel_B(bool on); // bit 7
    void DST_sync(bool on);         // SFR 44 bits 0 and 1 together
    // Pulses: one read, then the register with the bits set, then cleared.
    void DST_sync();                // bits 0 and 1
    void DST_sync_A();              // bit 0
    void DST_sync_B();              // bit 1
    // Return to zero of channel ch (0 or 1): SFR 46 bit 6 + ch. Other
    // channels change nothing.
    void RZ(uint32_t ch, bool on);

    // DAC controls: 204, selector, [channel,] 16-bit value low byte first.
    void AVC(uint32_t ch, uint32_t v);   // 204, 1, ch, v (5 bytes)
    void DCTL(uint32_t ch, uint32_t v);  // 204, 2, ch, v (5 bytes)
    void awg680_ladcc(uint32_t v);       // 204, 1, v (4 bytes)
    void awg680_ladctl(uint32_t v);      // 204, 2, v (4 bytes)

private:
    void change(uint8_t address, uint8_t mask, bool on);
    void pulse(uint8_t address, uint8_t mask);
    void dac(uint32_t selector, const uint32_t* value_words, uint32_t n);

    USB::UIDC2& usb;
    Module_FPGA& fpga;
};

}  // namespace DOZ
