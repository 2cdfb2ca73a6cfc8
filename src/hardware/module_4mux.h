#pragma once
// Module_4MUX: the output multiplexer of four-way multiplexed modules (select,
// reset, clock enables) and their logic-analyser outputs. With an FPGA
// (Module_FPGA::fpga_exist) an operation changes SFR 43 or 47 of the FPGA;
// without, it sends the controller form 202, sub-function, value. The
// per-channel forms have no FPGA form and always send the controller command.
#include <cstdint>

#include "hardware/module_fpga.h"
#include "usb/uidc2.h"

namespace DOZ {

class Module_4MUX {
public:
    // SFR holding the MUX selects (four 2-bit fields, channel n in bits
    // 2n+1..2n) and the MUX / output enables.
    static constexpr uint8_t SFR_MUX_SELECT = 47;
    static constexpr uint8_t SFR_MUX_CONTROL = 43;

    Module_4MUX(USB::UIDC2& usb, Module_FPGA& fpga);

    // All four channels select v & 3 (one write, no read) / 202, 10, v.
    void module_mux_sel(uint32_t v);
    // Channel ch & 3 selects v & 3 (read-modify-write) / 202, 11 + ch, v.
    void module_mux_sel(uint32_t ch, uint32_t v);
    void module_mux_rst(bool on);             // SFR 43 bit 0 / 202, 20, on
    void module_mux_rst(uint32_t ch, bool on);  // 202, 11 + ch, on
    void module_mux_ckoe(bool on);            // SFR 43 bit 1 / 202, 31, on
    void module_muxdac_ckoe(bool on);         // SFR 43 bit 2 / 202, 32, on
    void module_la_oe(bool on);               // SFR 43 bit 3 / 202, 40, on
    void module_la_oe(uint32_t ch, bool on);  // 202, 41 + ch, on
    void module_la_pol(bool on);              // SFR 43 bit 4 / 202, 43, on
    void module_la_pol(uint32_t ch, bool on); // 202, 44 + ch, on

private:
    void control_bit(uint32_t bit, bool on, uint32_t sub);
    void controller(uint32_t sub, uint32_t v);

    USB::UIDC2& usb;
    Module_FPGA& fpga;
};

}  // namespace DOZ
