#include "common/sim_fixture.h"

#include <cstdio>

#include "sim/sim_bus_file.h"

namespace kavex_test {

using DOZ::Sim::Sim_Module_Config;

Sim_Module_Config awg_config(uint8_t sn) {
    Sim_Module_Config c = DOZ::Sim::default_bus_configs().at(0);
    c.sn = sn;
    // The fixture's module answers the FPGA bank requests, so the register
    // and parser tests can drive the library's FPGA paths on it; the built-in
    // bus's AWG620 has none, as the model is built.
    c.fpga = true;
    return c;
}

Sim_Module_Config dsm_config(uint8_t sn) {
    Sim_Module_Config c = DOZ::Sim::default_bus_configs().at(1);
    c.sn = sn;
    return c;
}

Sim_Module_Config wm_config(uint8_t sn) {
    Sim_Module_Config c = DOZ::Sim::default_bus_configs().at(4);
    c.sn = sn;
    return c;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        if (i) out += ' ';
        out += buf;
    }
    return out;
}

Packet full(uint8_t opcode, std::initializer_list<uint8_t> params) {
    Packet p(64, 0);
    p[0] = opcode;
    std::size_t i = 1;
    for (uint8_t b : params) p[i++] = b;
    return p;
}

void inject_fault(DOZ::Sim::Sim_Module& m, Fault f, uint64_t n) {
    if (f == Fault::vanish)
        m.faults.vanish_before_transfer = m.transfer_count + n;
    else
        m.faults.fail_transfers = {m.transfer_count + n};
}

const char* fault_name(Fault f) { return f == Fault::vanish ? "vanish" : "fail"; }

void Sim_Bus_Test::SetUp() {
    Temp_Dir_Test::SetUp();
    bus = DOZ::Sim::Sim_Bus::create();
    DOZ::Sim::install_sim_bus(bus);
}

void Sim_Bus_Test::TearDown() {
    DOZ::Sim::uninstall_sim_bus();
    bus.reset();
    Temp_Dir_Test::TearDown();
}

}  // namespace kavex_test
