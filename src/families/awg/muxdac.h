#pragma once
// MUXDAC: DAC select and DAC reset of an AWG module. Without an FPGA the
// module firmware takes them as full-packet commands (104 select, 105 reset)
// and the host keeps the last values sent; with an FPGA they are
// read-modify-writes of FPGA registers 46 (and 47 on the two-channel model)
// and 25.
#include <cstdint>

#include "hardware/module_common.h"
#include "hardware/module_fpga.h"
#include "usb/uidc2.h"

namespace DOZ::AWG {

class MUXDAC {
public:
    static constexpr uint32_t CMD_DAC_SELECT = 104;
    static constexpr uint32_t CMD_DAC_RESET = 105;

    // Uses the module's channel, FPGA registers and identity (model id); none
    // owned, all must outlive it. Sends nothing.
    MUXDAC(USB::UIDC2& usb, Module_FPGA& fpga, const Module_Common& common);
    MUXDAC(const MUXDAC&) = delete;
    MUXDAC& operator=(const MUXDAC&) = delete;

    // Without FPGA: 104, n & 0xFF, zeros; dac_sel = n & 3. With FPGA: SFR 46
    // bits 0-1 = n & 3 (bits 6-7 kept, 2-5 cleared); on a model whose table
    // row has dac_select_b (the two-channel model) also SFR 47 bits 2-3 = n & 3.
    void DAC_select(uint32_t n);
    // Without FPGA: 105, n & 0xFF, zeros; dac_reset = n & 1. With FPGA: SFR 25
    // bit 5 = (n != 0).
    void DAC_reset(uint32_t n);

    uint32_t dac_sel = 0;
    uint32_t dac_reset = 0;

private:
    void full_command(uint32_t opcode, uint32_t value);

    USB::UIDC2& usb_;
    Module_FPGA& fpga_;
    const Module_Common& common_;
};

}  // namespace DOZ::AWG
