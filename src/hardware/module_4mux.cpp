/*
 * Drives the multiplexer and logic-analyser lines by one of two routes, an FPGA register write or
 * controller command 202. The choice is made anew on each call from fpga.fpga_exist. Whole-module
 * switches leave it to control_bit(), while the selects test it themselves because they set 2-bit
 * fields.
 */
#include "hardware/module_4mux.h"

namespace DOZ {

Module_4MUX::Module_4MUX(USB::UIDC2& usb_, Module_FPGA& fpga_) : usb(usb_), fpga(fpga_) {}

void Module_4MUX::controller(uint32_t sub, uint32_t v) { usb.cpu_command2(202u, sub, v); }

// bit matters only on the FPGA route and sub only on the controller route, so callers pass both.
void Module_4MUX::control_bit(uint32_t bit, bool on, uint32_t sub) {
    if (!fpga.fpga_exist) {
        controller(sub, on ? 1u : 0u);
        return;
    }
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    // Read first so that the other bits survive, among them those Module_Specific sets in the same
    // SFR 43.
    const uint8_t v = fpga.fpga_sfr_read(SFR_MUX_CONTROL);
    fpga.fpga_sfr_write(SFR_MUX_CONTROL, static_cast<uint8_t>(on ? (v | mask) : (v & ~mask)));
}

void Module_4MUX::module_mux_sel(uint32_t v) {
    if (!fpga.fpga_exist) {
        controller(10u, v);
        return;
    }
    const uint32_t b = v & 3u;
    // Copies the 2-bit choice into all four fields: v = 2 gives 0xAA.
    fpga.fpga_sfr_write(SFR_MUX_SELECT, static_cast<uint8_t>(b << 6 | b << 4 | b << 2 | b));
}

void Module_4MUX::module_mux_sel(uint32_t ch, uint32_t v) {
    if (!fpga.fpga_exist) {
        controller(11u + ch, v);
        return;
    }
    const uint32_t shift = 2u * (ch & 3u);
    const uint32_t old = fpga.fpga_sfr_read(SFR_MUX_SELECT);
    // The field is cleared before the new value is merged, since OR alone could not turn a 1 into
    // 0. With old = 0xAA, ch = 1 and v = 3 the result is 0xAE.
    const uint32_t next = (old & ~(3u << shift)) | ((v & 3u) << shift);
    fpga.fpga_sfr_write(SFR_MUX_SELECT, static_cast<uint8_t>(next));
}

void Module_4MUX::module_mux_rst(bool on) { control_bit(0, on, 20u); }

void Module_4MUX::module_mux_rst(uint32_t ch, bool on) { controller(11u + ch, on ? 1u : 0u); }

void Module_4MUX::module_mux_ckoe(bool on) { control_bit(1, on, 31u); }

void Module_4MUX::module_muxdac_ckoe(bool on) { control_bit(2, on, 32u); }

void Module_4MUX::module_la_oe(bool on) { control_bit(3, on, 40u); }

// Expects ch below 2: 41 + 2 is 43, the sub-function that module_la_pol(bool) sends.
void Module_4MUX::module_la_oe(uint32_t ch, bool on) { controller(41u + ch, on ? 1u : 0u); }

void Module_4MUX::module_la_pol(bool on) { control_bit(4, on, 43u); }

void Module_4MUX::module_la_pol(uint32_t ch, bool on) { controller(44u + ch, on ? 1u : 0u); }

}  // namespace DOZ
