/*
 * Opens an API object on one simulated module before each test, then drops the opening's traffic.
 * On the way down the object goes before the bus it uses. The cmd() helpers build expected
 * packets, each closed by a zero byte.
 */
#include "api/api_fixture.h"

#include "common/temp_dir.h"

namespace kavex_test {

void Api_Test::SetUp() {
    Sim_Bus_Test::SetUp();
    sim = &add_module(awg_config(SN));
    api = std::make_unique<Test_AWG_API>();
    api->ini(PID, SN);
    clear();
}

void Api_Test::TearDown() {
    api.reset();
    Sim_Bus_Test::TearDown();
}

std::string Api_Test::function_log() const { return read_file(api->family->log.file_name()); }

Packet cmd(uint8_t opcode) { return {opcode, 0}; }
Packet cmd(uint8_t opcode, uint8_t v) { return {opcode, v, 0}; }
Packet cmd(uint8_t opcode, uint8_t a, uint8_t b) { return {opcode, a, b, 0}; }
Packet cmd(uint8_t opcode, uint8_t a, uint8_t b, uint8_t c) { return {opcode, a, b, c, 0}; }

}  // namespace kavex_test
