/*
 * Switches or pulses single bits of FPGA registers and sends DAC values as raw packets. The switch
 * methods supply a register address and a bit mask, and change() or pulse() does the read, the bit
 * edit and the write back. The DAC methods split a 16-bit value into bytes and hand them to dac(),
 * which puts the opcode and a selector in front. No shadow is kept: the FPGA register itself is
 * the state.
 */
#include "hardware/model_controls.h"

namespace DOZ {

Module_Specific::Module_Specific(USB::UIDC2& usb_, Module_FPGA& fpga_) : usb(usb_), fpga(fpga_) {}

void Module_Specific::change(uint8_t address, uint8_t mask, bool on) {
    const uint8_t v = fpga.fpga_sfr_read(address);
    // Bits outside the mask are written back as read: v = 0x45 with mask 0x03 becomes 0x47 for on
    // and 0x44 for off.
    fpga.fpga_sfr_write(address, static_cast<uint8_t>(on ? (v | mask) : (v & ~mask)));
}

void Module_Specific::pulse(uint8_t address, uint8_t mask) {
    const uint8_t v = fpga.fpga_sfr_read(address);
    fpga.fpga_sfr_write(address, static_cast<uint8_t>(v | mask));
    // Both writes derive from the one read, so the pulsed bits end at 0 even if they were 1 before
    // the call.
    fpga.fpga_sfr_write(address, static_cast<uint8_t>(v & ~mask));
}

// Module_4MUX keeps its own enables in bits 0 to 4 of this same SFR 43, so the two classes share
// the low bits.
void Module_Specific::DST_set_reset(bool on) { change(SFR_DST_CONTROL, 0x03, on); }
void Module_Specific::DST_set_reset_A(bool on) { change(SFR_DST_CONTROL, 0x01, on); }
void Module_Specific::DST_set_reset_B(bool on) { change(SFR_DST_CONTROL, 0x02, on); }
void Module_Specific::DST_set_IQ_A(bool on) { change(SFR_DST_CONTROL, 0x04, on); }
void Module_Specific::DST_set_IQ_B(bool on) { change(SFR_DST_CONTROL, 0x08, on); }
void Module_Specific::DST_set_modsel_A(bool on) { change(SFR_DST_CONTROL, 0x40, on); }
void Module_Specific::DST_set_modsel_B(bool on) { change(SFR_DST_CONTROL, 0x80, on); }
void Module_Specific::DST_sync(bool on) { change(SFR_DST_SYNC, 0x03, on); }
void Module_Specific::DST_sync() { pulse(SFR_DST_SYNC, 0x03); }
void Module_Specific::DST_sync_A() { pulse(SFR_DST_SYNC, 0x01); }
void Module_Specific::DST_sync_B() { pulse(SFR_DST_SYNC, 0x02); }

void Module_Specific::RZ(uint32_t ch, bool on) {
    // Bit 6 + ch exists for channels 0 and 1 only.
    if (ch > 1) return;
    change(SFR_RZ, static_cast<uint8_t>(1u << (6 + ch)), on);
}

void Module_Specific::dac(uint32_t selector, const uint32_t* value_words, uint32_t n) {
    // Room for the opcode, the selector and three value words, so n must not exceed 3.
    uint32_t words[5] = {204u, selector};
    for (uint32_t i = 0; i < n; ++i) words[2 + i] = value_words[i];
    usb.write_EP1(words, 2 + n);
}

void Module_Specific::AVC(uint32_t ch, uint32_t v) {
    // v = 0x1234 goes out as 0x34, then 0x12; bits above 15 are dropped.
    const uint32_t w[3] = {ch, v & 0xFFu, (v >> 8) & 0xFFu};
    dac(1, w, 3);
}

void Module_Specific::DCTL(uint32_t ch, uint32_t v) {
    const uint32_t w[3] = {ch, v & 0xFFu, (v >> 8) & 0xFFu};
    dac(2, w, 3);
}

void Module_Specific::awg680_ladcc(uint32_t v) {
    const uint32_t w[2] = {v & 0xFFu, (v >> 8) & 0xFFu};
    dac(1, w, 2);
}

void Module_Specific::awg680_ladctl(uint32_t v) {
    const uint32_t w[2] = {v & 0xFFu, (v >> 8) & 0xFFu};
    dac(2, w, 2);
}

}  // namespace DOZ
