#pragma once
// One simulated module opened on a fresh simulated bus, with helpers to read
// the EP2 packets from the transcript and the module's waveform memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/sim_fixture.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"
#include "usb/uidc2.h"

namespace kavex_test {

class Memory_Test : public Sim_Bus_Test {
protected:
    void SetUp() override {
        Sim_Bus_Test::SetUp();
        module = &add_module(awg_config(7));
        chan.ini_sn(0x100, 7);
        ASSERT_TRUE(chan.is_device_exist());
        bus->clear_transcript();
        bus->clock().reset_counts();
    }
    std::vector<std::vector<uint8_t>> ep2() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& t : bus->transcript())
            if (t.kind == DOZ::Sim::Sim_Kind::ep_out && t.endpoint == 0x02) out.push_back(t.bytes);
        return out;
    }
    DOZ::Sim::Sim_Memory& memory() { return module->state<DOZ::Sim::Sim_Memory>(); }
    DOZ::Sim::Sim_Asic_State& asic() { return module->state<DOZ::Sim::Sim_Asic_State>(); }

    DOZ::Sim::Sim_Module* module = nullptr;
    USB::UIDC2 chan;
};

}  // namespace kavex_test
