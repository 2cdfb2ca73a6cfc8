/*
 * Builds, opens and tears down one simulated module together with the host parts that talk to it.
 */
#include "hardware/hardware_fixture.h"

namespace kavex_test {

void Hardware_Test::SetUp() {
    Temp_Dir_Test::SetUp();
    rebuild(true);
}

void Hardware_Test::TearDown() {
    // The parts go first, while the bus they use still exists.
    hw.reset();
    DOZ::Sim::uninstall_sim_bus();
    bus.reset();
    Temp_Dir_Test::TearDown();
}

void Hardware_Test::rebuild(bool with_fpga) {
    hw.reset();
    bus = DOZ::Sim::Sim_Bus::create();
    DOZ::Sim::Sim_Module_Config cfg;
    cfg.product_id = PID;
    cfg.sn = SN;
    cfg.name = "HW";
    sim = &bus->add_module(cfg);
    sim->state<DOZ::Sim::Sim_Fpga_State>().present = with_fpga;
    // Must come before the parts open the module, so that ini_sn finds it on this bus.
    DOZ::Sim::install_sim_bus(bus);
    hw = std::make_unique<Hardware_Parts>();
    hw->log.ini("hw_function");
    hw->usb.ini_sn(PID, SN);
    ASSERT_TRUE(hw->usb.is_device_exist());
    // Set by hand to agree with the simulator's present flag above.
    hw->fpga.fpga_exist = with_fpga;
    bus->clear_transcript();
}

Packets Hardware_Test::sent() const { return bus->ep1_out_packets(); }

std::string Hardware_Test::log_text() const { return read_file(dir / "hw_function.log"); }

}  // namespace kavex_test
