// What a simulated DSM module keeps of its DDS reset taken from memory: the
// short command 107 (the full 64-byte packet with that opcode stays the port
// read 'k'). The phase reset (106) is one of the ASIC-line commands.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/sim_firmware.h"
#include "sim/sim_module.h"

namespace DOZ::Sim {

struct Sim_Dsm_State : Sim_State {
    std::optional<uint8_t> reset_by_memory;  // value byte of the last short 107
    uint32_t reset_by_memory_count = 0;
};

// After the core handlers (it passes full packets on to the port read).
void install_dsm_handlers(Sim_Firmware& fw);

}  // namespace DOZ::Sim
