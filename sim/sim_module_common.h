#pragma once
// What the simulated firmware answers for the module-level requests: EEPROM
// present (249), EEPROM records written, read and loaded (200 with 240 / 241 /
// 242 and the record number), the diagnostic request 230 with its functions, and the USB
// purge (239). The status word (220) is a core request.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_bus.h"
#include "sim/sim_firmware.h"

namespace DOZ::Sim {

struct Sim_Module_Common_State : Sim_State {
    bool eeprom_present = true;
    // Record number -> its bytes as sent (two 64-byte packets per record).
    std::map<uint8_t, std::vector<uint8_t>> records;
    std::array<uint8_t, 64> state_block{};  // answer to 230, 0
    std::array<uint8_t, 64> debug_block{};  // answer to 230, 1
    std::array<uint8_t, 64> clock_block{};  // answer to 230, 5
    std::string message;                    // answer to 230, 4 (cut at 64 bytes)
    int bootups = 0;                        // 230, 6 requests
    int purges = 0;                         // 239 requests
    std::vector<uint8_t> loads;             // records loaded by 200/242, in order
};

void install_module_common_handlers(Sim_Firmware& fw);

// The record as the module holds it (the two EP1 OUT packets that followed
// its write request). Empty when the record was never written.
std::vector<uint8_t> sim_eprom_record(Sim_Bus& bus, Sim_Module& m, uint8_t record);

}  // namespace DOZ::Sim
