#pragma once
// The module's 128 EEPROM signature slots (8 bytes each) as the simulated
// firmware keeps them: 200/245 writes a slot, 200/246 reads one, 200/247
// applies one.
#include <array>
#include <cstdint>
#include <vector>

#include "sim/sim_firmware.h"

namespace DOZ::Sim {

struct Sim_Signature_State : Sim_State {
    std::array<std::array<uint8_t, 8>, 128> slots{};
    std::vector<int> applied;  // slots applied by 200/247, in order
};

void install_signature_handlers(Sim_Firmware& fw);

}  // namespace DOZ::Sim
