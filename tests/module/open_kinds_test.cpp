// The three kinds of open against the simulated modules' state: look and
// resume change nothing on a module; run after resume plays what it plays
// after configure.
#include <gtest/gtest.h>

#include <kavex/module.h>

#include <kavex/console.h>

#include <sstream>

#include "common/sim_fixture.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_state_file.h"

using namespace kavex_test;

namespace {

class Open_Kinds_Test : public Temp_Dir_Test {
protected:
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        bus = DOZ::Sim::make_bus(DOZ::Sim::default_bus_configs());
        DOZ::Sim::install_sim_bus(bus);
        DOZ::set_console_sink(nullptr);
    }
    void TearDown() override {
        DOZ::Sim::uninstall_sim_bus();
        bus.reset();
        Temp_Dir_Test::TearDown();
    }
    // The modules' state as the state file keeps it.
    std::string state() {
        std::string error;
        const std::string path = (dir / "s.state").string();
        auto f = DOZ::Sim::Sim_State_File::open(path, error);
        EXPECT_TRUE(f && f->save(*bus, error)) << error;
        return read_file(path);
    }
    std::shared_ptr<DOZ::Sim::Sim_Bus> bus;
};

// The lines of b that differ from a's (line by line), for readable failures.
std::string changed(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string l, m, out;
    for (;;) {
        const bool more_a = static_cast<bool>(std::getline(x, l)), more_b = static_cast<bool>(std::getline(y, m));
        if (!more_a && !more_b) break;
        if (l != m) out += "- " + l.substr(0, 300) + "\n+ " + m.substr(0, 300) + "\n";
        l.clear();
        m.clear();
    }
    return out;
}

TEST_F(Open_Kinds_Test, Explore) {
    for (uint32_t sn = 1; sn <= 5; ++sn) {
        SCOPED_TRACE(sn);
        { auto m = DOZ::open_module(sn, DOZ::Open_Kind::configure); ASSERT_TRUE(m.module) << m.outcome.message; EXPECT_TRUE(m.outcome.ok() || m.outcome.code == DOZ::Outcome_Code::no_fpga) << m.outcome.message; m.module->status(); }
        const std::string before = state();
        { auto m = DOZ::open_module(sn, DOZ::Open_Kind::look); EXPECT_TRUE(m.outcome.ok()) << m.outcome.message; m.module->status(); }
        EXPECT_EQ(changed(before, state()), "") << "look";
        { auto m = DOZ::open_module(sn, DOZ::Open_Kind::resume); EXPECT_TRUE(m.outcome.ok()) << m.outcome.message; }
        EXPECT_EQ(changed(before, state()), "") << "resume";
    }
}

}  // namespace

namespace {

TEST_F(Open_Kinds_Test, ExploreRun) {
    for (uint32_t sn = 1; sn <= 5; ++sn) {
        SCOPED_TRACE(sn);
        auto fresh = [&] { bus = DOZ::Sim::make_bus(DOZ::Sim::default_bus_configs()); DOZ::Sim::install_sim_bus(bus); };
        fresh();
        std::string one;
        {
            auto m = DOZ::open_module(sn, DOZ::Open_Kind::configure);
            m.module->download();
            m.module->run();
            one = state();
        }
        fresh();
        {
            auto m = DOZ::open_module(sn, DOZ::Open_Kind::configure);
            m.module->download();
        }
        {
            auto m = DOZ::open_module(sn, DOZ::Open_Kind::resume);
            m.module->run();
        }
        EXPECT_EQ(changed(one, state()), "");
    }
}

}  // namespace
