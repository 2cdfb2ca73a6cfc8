/*
 * Puts one AWG module on the simulated bus and opens dev on it. mark() sets the baseline from
 * which logged() reports.
 */
#include "device/parser_fixture.h"

namespace kavex_test {

void Parser_Test::SetUp() {
    Sim_Bus_Test::SetUp();
    sim = &add_module(awg_config(SN));
    dev = std::make_unique<Test_Family>();
    dev->device_ini(SN);
    ASSERT_TRUE(dev->usb.is_device_exist());
    dev->fpga.fpga_exist = true;
    mark();
}

void Parser_Test::TearDown() {
    // dev goes first, while the bus it was opened on is still installed.
    dev.reset();
    Sim_Bus_Test::TearDown();
}

void Parser_Test::mark() {
    bus->clear_transcript();
    dev->calls.clear();
    dev->messages.Message_flush();
    log_mark = read_file(dev->log.file_name()).size();
}

std::string Parser_Test::logged() const {
    const std::string all = read_file(dev->log.file_name());
    // A log shorter than the mark is returned whole.
    return all.size() >= log_mark ? all.substr(log_mark) : all;
}

}  // namespace kavex_test
