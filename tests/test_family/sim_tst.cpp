// The simulated module of the test family: its FPGA keeps every register as
// the FPGA handlers do; on each write strobe (register 11 bit 1 rising) in
// download mode (bit 2) it stores the byte of register 10 at the address in
// register 8 of its memory.
#include <array>
#include <bitset>

#include <kavex/sim.h>

#include "sim/sim_families.h"
#include "sim/sim_hardware.h"
#include "sim/sim_install.h"
#include "support/format.h"
#include "tst_registers.h"

namespace DOZ::Sim {

namespace {

constexpr uint8_t FPGA = 202;

struct Sim_Tst_State : Sim_State {
    std::array<uint8_t, TST::MEMORY> memory{};
    std::bitset<TST::MEMORY> written;
    uint32_t strobes = 0;
};

bool is_tst(const Sim_Module& m) { return m.config.product_id == TST::PID; }

void install(Sim_Firmware& fw) {
    const Ep1_Handler* found = fw.find_ep1(Fw_State::running, FPGA, 23);
    const Ep1_Handler write = found ? *found : Ep1_Handler();
    fw.on_ep1_sub(FPGA, 23, [write](Sim_Ep1_Request& r) {
        const uint8_t a = r.param(1);
        const auto& f = r.module.state<Sim_Fpga_State>();
        const uint8_t before = a < 64 ? f.sfr[a] : 0;
        if (write) write(r);
        if (!is_tst(r.module) || !f.present || a != TST::REG_CONTROL) return;
        const uint8_t after = f.sfr[a];
        if ((after & TST::DOWNLOAD) == 0 || (after & TST::STROBE) == 0 || (before & TST::STROBE) != 0) return;
        auto& s = r.module.state<Sim_Tst_State>();
        const uint8_t address = f.sfr[TST::REG_ADDRESS];
        s.memory[address] = f.sfr[TST::REG_DATA];
        s.written.set(address);
        ++s.strobes;
    });
}

// The samples the module plays: its memory up to the length register.
bool read_memory(Driver::Module& m, Module_Memory& out, std::string& error) {
    const std::shared_ptr<Sim_Bus> bus = installed_bus();
    Sim_Module* sim = bus ? bus->find_module(static_cast<uint8_t>(m.sn()), TST::PID) : nullptr;
    if (!sim) {
        error = sformat("module %u is no longer on the simulated bus", m.sn());
        return false;
    }
    const uint32_t length = uint32_t{sim->state<Sim_Fpga_State>().sfr[TST::REG_LENGTH]} + 1;
    const Sim_Tst_State& s = sim->state<Sim_Tst_State>();
    out.picture.codes.assign(s.memory.begin(), s.memory.begin() + length);
    out.picture.page_starts = {0};
    out.picture.title = sformat("TST SN %u: the %u samples read back from the module", m.sn(), length);
    const Memory_Picture expected = m.generator_picture();
    out.compared = true;
    for (uint32_t n = 0; n < length; ++n)
        if (n >= expected.codes.size() || expected.codes[n] != out.picture.codes[n]) ++out.mismatches;
    return true;
}

}  // namespace

const Sim_Family& tst_simulation() {
    static const Sim_Family f{Family::tst, install, read_memory};
    return f;
}

}  // namespace DOZ::Sim
