/*
 * Gives module tests a simulated bus, rebuilt on demand, and reads the modules' state back as text
 * that can be compared line by line.
 */
#include "module/module_fixture.h"

#include <kavex/console.h>

#include <sstream>

#include "sim/sim_bus_file.h"
#include "sim/sim_state_file.h"

namespace kavex_test {

void Module_Test::SetUp() {
    Temp_Dir_Test::SetUp();
    DOZ::set_console_sink(nullptr);  // the search walks' traces
    fresh();
}

void Module_Test::TearDown() {
    // The bus is uninstalled before the fixture drops its own reference, and the base class is
    // torn down last, the reverse of SetUp.
    DOZ::Sim::uninstall_sim_bus();
    bus.reset();
    DOZ::reset_console_sink();
    Temp_Dir_Test::TearDown();
}

void Module_Test::fresh(const std::vector<DOZ::Sim::Sim_Module_Config>& modules) {
    bus = DOZ::Sim::make_bus(modules.empty() ? DOZ::Sim::default_bus_configs() : modules);
    DOZ::Sim::install_sim_bus(bus);
}

std::string Module_Test::state() {
    std::string error;
    const std::string path = (dir / "modules.state").string();
    auto f = DOZ::Sim::Sim_State_File::open(path, error);
    // EXPECT, because gtest's ASSERT macros need a function returning void; a null f skips the
    // save.
    EXPECT_TRUE(f && f->save(*bus, error)) << error;
    return read_file(path);
}

std::unique_ptr<DOZ::Driver::Module> Module_Test::open(uint32_t sn, DOZ::Open_Kind kind) {
    DOZ::Opened_Module m = DOZ::open_module(sn, kind);
    EXPECT_TRUE(m.module) << m.outcome.message;
    EXPECT_TRUE(m.outcome.ok() || m.outcome.code == DOZ::Outcome_Code::no_fpga) << m.outcome.message;
    return std::move(m.module);
}

std::string changed(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string out;
    // Runs until both texts end; the shorter one supplies empty lines, so "a" against "a\nb" gives
    // "- " and "+ b".
    for (;;) {
        std::string l, m;
        const bool more_a = static_cast<bool>(std::getline(x, l)), more_b = static_cast<bool>(std::getline(y, m));
        if (!more_a && !more_b) break;
        if (l != m) out += "- " + l.substr(0, 160) + "\n+ " + m.substr(0, 160) + "\n";
    }
    return out;
}

}  // namespace kavex_test
