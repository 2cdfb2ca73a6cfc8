/*
 * Drives the DAC select and reset by one of two routes, picked on each call by fpga_exist: a
 * command packet, which also records the masked value in dac_sel or dac_reset, or masked register
 * updates, which leave those two fields unchanged.
 */
#include "families/awg/muxdac.h"

#include "families/awg/awg_models.h"

namespace DOZ::AWG {

MUXDAC::MUXDAC(USB::UIDC2& usb, Module_FPGA& fpga, const Module_Common& common)
    : usb_(usb), fpga_(fpga), common_(common) {}

void MUXDAC::full_command(uint32_t opcode, uint32_t value) {
    uint32_t words[64] = {};
    words[0] = value & 0xFF;
    usb_.write(opcode, words);
}

void MUXDAC::DAC_select(uint32_t n) {
    if (!fpga_.fpga_exist) {
        full_command(CMD_DAC_SELECT, n);
        dac_sel = n & 3;
        return;
    }
    // A register whose read failed is not written (its other bits are not known).
    uint8_t r46 = 0;
    // With r46 = 0xFF and n = 2 this writes 0xC2.
    if (fpga_.trusted_read(46, r46)) fpga_.fpga_sfr_write(46, static_cast<uint8_t>((r46 & 0xC0) | (n & 3)));
    const AWG_Model* m = awg_model_of_id(common_.module_id);
    if (m != nullptr && m->dac_select_b) {
        uint8_t r47 = 0;
        if (fpga_.trusted_read(47, r47))
            fpga_.fpga_sfr_write(47, static_cast<uint8_t>((r47 & 0xF3) | ((n & 3) << 2)));
    }
}

void MUXDAC::DAC_reset(uint32_t n) {
    if (!fpga_.fpga_exist) {
        full_command(CMD_DAC_RESET, n);
        dac_reset = n & 1;
        return;
    }
    uint8_t r25 = 0;
    // Any nonzero n sets the bit here, while the command route keeps n & 1, so n = 2 differs
    // between them.
    if (fpga_.trusted_read(25, r25)) fpga_.fpga_sfr_write(25, static_cast<uint8_t>((r25 & 0xDF) | (n != 0 ? 0x20 : 0)));
}

}  // namespace DOZ::AWG
