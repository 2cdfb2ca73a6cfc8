// The three kinds of open against the simulated modules' state: look and
// resume change nothing on a module (the state file's text stays, byte for
// byte); run after a resume plays what it plays after a configure.
#include <gtest/gtest.h>

#include "module/module_fixture.h"
#include "sim/sim_bus_file.h"

using namespace kavex_test;

namespace {

using DOZ::Open_Kind;

class Open_Kinds_Test : public Module_Test {
protected:
    // The default bus, and AWG models with an FPGA (whose registers a resume
    // reads into the shadow).
    std::vector<DOZ::Sim::Sim_Module_Config> modules() {
        std::vector<DOZ::Sim::Sim_Module_Config> m = DOZ::Sim::default_bus_configs();
        for (uint8_t subcat : {4, 5, 6}) {
            DOZ::Sim::Sim_Module_Config c = m.at(0);
            c.subcat = subcat;
            c.sn = static_cast<uint8_t>(10 + subcat);
            c.fpga.reset();
            m.push_back(c);
        }
        return m;
    }
};

TEST_F(Open_Kinds_Test, LookAndResumeChangeNothing) {
    fresh(modules());
    for (const DOZ::Sim::Sim_Module_Config& c : modules()) {
        SCOPED_TRACE(c.name + " SN " + std::to_string(c.sn));
        {
            // A module as a download leaves it; its status asked once (the
            // first request makes the controller's state).
            const std::unique_ptr<DOZ::Driver::Module> m = open(c.sn, Open_Kind::configure);
            if (m->has_memory()) {
                EXPECT_TRUE(m->download().ok()) << m->outcome().message;
            }
            m->status();
        }
        const std::string before = state();
        {
            const std::unique_ptr<DOZ::Driver::Module> m = open(c.sn, Open_Kind::look);
            EXPECT_EQ(m->kind(), Open_Kind::look);
            EXPECT_TRUE(m->status().outcome.ok());
        }
        EXPECT_EQ(changed(before, state()), "") << "look";
        {
            const std::unique_ptr<DOZ::Driver::Module> m = open(c.sn, Open_Kind::resume);
            for (const DOZ::Setting& s : m->settings()) m->get(s.key);  // what get reads
        }
        EXPECT_EQ(changed(before, state()), "") << "resume";
    }
}

TEST_F(Open_Kinds_Test, RunAfterResumePlaysWhatItPlaysAfterConfigure) {
    for (const DOZ::Sim::Sim_Module_Config& c : modules()) {
        SCOPED_TRACE(c.name + " SN " + std::to_string(c.sn));
        fresh(modules());
        std::string one_process;
        {
            const std::unique_ptr<DOZ::Driver::Module> m = open(c.sn, Open_Kind::configure);
            if (!m->supports(DOZ::Verb::run)) continue;
            if (m->has_memory()) {
                EXPECT_TRUE(m->download().ok());
            }
            EXPECT_TRUE(m->run().ok()) << m->outcome().message;
            one_process = state();
        }
        fresh(modules());
        {
            const std::unique_ptr<DOZ::Driver::Module> m = open(c.sn, Open_Kind::configure);
            if (m->has_memory()) {
                EXPECT_TRUE(m->download().ok());
            }
        }
        {
            const std::unique_ptr<DOZ::Driver::Module> m = open(c.sn, Open_Kind::resume);
            EXPECT_TRUE(m->run().ok()) << m->outcome().message;
        }
        EXPECT_EQ(changed(one_process, state()), "");
    }
}

// The status word is the module status request (opcode 20), as get_status
// reads it, for every family and kind of open; not the controller's own
// status (0xDC), whose bit 0 is the EP2-busy flag: a module whose EP2 stays
// busy reports no ARMED, and asking for it sends that request alone.
TEST_F(Open_Kinds_Test, TheStatusWordIsTheModuleStatusRequest) {
    std::vector<DOZ::Sim::Sim_Module_Config> busy = DOZ::Sim::default_bus_configs();
    for (DOZ::Sim::Sim_Module_Config& c : busy) c.faults.stuck_status_bits = 1;
    fresh(busy);
    for (const Bus_Module_Of& b : DEFAULT_BUS) {
        for (const Open_Kind kind : {Open_Kind::look, Open_Kind::resume, Open_Kind::configure}) {
            SCOPED_TRACE(std::string(DOZ::family_name(b.family)) + " " + DOZ::open_kind_name(kind));
            const std::unique_ptr<DOZ::Driver::Module> m = open(b.sn, kind);
            bus->clear_transcript();
            const DOZ::Module_Status st = m->status();
            EXPECT_TRUE(st.outcome.ok()) << st.outcome.message;
            // (A DSM's configure open arms it: its start-up settings.)
            if (kind != Open_Kind::configure || b.family != DOZ::Family::dsm) {
                EXPECT_FALSE(st.armed());
            }
            const std::vector<std::vector<uint8_t>> sent = ep1_out();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].at(0), 20);
        }
    }
}

// A module on its boot firmware: a configure open boots it (the family's
// own opening); a look or resume open says so and boots nothing.
TEST_F(Open_Kinds_Test, OnlyAConfigureOpenBoots) {
    DOZ::Sim::Sim_Module_Config c = DOZ::Sim::default_bus_configs().at(1);
    c.fw_state = DOZ::Sim::Fw_State::boot;
    fresh({c});
    const std::string before = state();
    for (const Open_Kind kind : {Open_Kind::look, Open_Kind::resume}) {
        const DOZ::Opened_Module m = DOZ::open_module(c.sn, kind);
        EXPECT_EQ(m.outcome.code, DOZ::Outcome_Code::boot_firmware_running) << m.outcome.message;
        EXPECT_EQ(changed(before, state()), "");
    }
    EXPECT_EQ(bus->find_module(c.sn)->fw_state, DOZ::Sim::Fw_State::boot);
}

}  // namespace
