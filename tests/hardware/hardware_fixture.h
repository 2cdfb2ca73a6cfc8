#pragma once
// One module's hardware parts, assembled as the module aggregate does (one
// channel, one log, one FPGA shadow shared by every part), on a simulated
// module of a fresh simulated bus, in a temporary output directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "common/sim_fixture.h"
#include "common/temp_dir.h"
#include "hardware/clock_module.h"
#include "hardware/fw_asic.h"
#include "hardware/module.h"
#include "hardware/module_fpga.h"
#include "hardware/model_controls.h"
#include "sim/sim_bus.h"
#include "sim/sim_hardware.h"
#include "support/my_log.h"
#include "usb/uidc2.h"

namespace kavex_test {

// The parts of one module, in the aggregate's order of construction.
struct Hardware_Parts {
    DOZ::MY_LOG log;
    USB::UIDC2 usb;
    DOZ::FW_ASIC asic{usb};
    DOZ::Module_FPGA fpga{usb, log};
    DOZ::Module_Specific specific{usb, fpga};
    DOZ::Module module{usb, log, fpga};
    DOZ::DDS dds{usb};
    DOZ::Clock_Module clock;
};

class Hardware_Test : public Temp_Dir_Test {
protected:
    static constexpr uint16_t PID = 0x100;
    static constexpr uint8_t SN = 7;

    void SetUp() override;
    void TearDown() override;

    // Throws away the bus and the parts and builds them again: a module with
    // or without an FPGA (in the simulator and in the host's flag), opened by
    // serial number, the transcript cleared.
    void rebuild(bool with_fpga);

    // EP1 OUT packets since the module was opened (or since clear()).
    Packets sent() const;
    void clear() { bus->clear_transcript(); }
    // The function log as written so far.
    std::string log_text() const;

    DOZ::Sim::Sim_Fpga_State& sim_fpga() { return sim->state<DOZ::Sim::Sim_Fpga_State>(); }
    DOZ::Sim::Sim_Asic_State& sim_asic() { return sim->state<DOZ::Sim::Sim_Asic_State>(); }
    DOZ::Sim::Sim_Control_State& sim_control() { return sim->state<DOZ::Sim::Sim_Control_State>(); }

    std::shared_ptr<DOZ::Sim::Sim_Bus> bus;
    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<Hardware_Parts> hw;
};

}  // namespace kavex_test
