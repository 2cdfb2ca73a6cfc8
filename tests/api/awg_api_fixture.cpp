/*
 * Puts a configured simulated AWG module on the bus before the API object is built and opened, and
 * destroys that object before the base fixture tears down.
 */
#include "api/awg_api_fixture.h"

namespace kavex_test {

void AWG_Api_Test::open(uint8_t subcat, uint8_t aux, bool fpga) {
    DOZ::Sim::Sim_Module_Config cfg = awg_config(SN);
    cfg.subcat = subcat;
    cfg.aux = aux;
    sim = &add_module(cfg);
    sim_fpga().present = fpga;
    api = std::make_unique<DOZ::AWG::AWG_API>();
    first_log = api->awg->log.file_name();
    api->ini(SN);
    ASSERT_TRUE(native().usb.is_device_exist());
    bus->clear_transcript();
}

void AWG_Api_Test::TearDown() {
    api.reset();
    Sim_Bus_Test::TearDown();
}

}  // namespace kavex_test
