// What a simulated AWG module keeps of its DAC controls: the DAC select (104)
// and DAC reset (105) full-packet commands. Only a module without an FPGA
// (Sim_Fpga_State::present false) takes them so; on any other module the two
// opcodes stay the port C and D reads.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/sim_firmware.h"
#include "sim/sim_module.h"

namespace DOZ::Sim {

struct Sim_Awg_State : Sim_State {
    std::optional<uint8_t> dac_select;  // value byte of the last 104
    std::optional<uint8_t> dac_reset;   // value byte of the last 105
    uint32_t dac_selects = 0;
    uint32_t dac_resets = 0;
};

void install_awg_handlers(Sim_Firmware& fw);

}  // namespace DOZ::Sim
