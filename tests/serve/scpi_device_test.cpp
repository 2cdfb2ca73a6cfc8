// The command tree on the simulated bus: every command that drives a module
// ends with its outcome where the client reads it, so a module that left the
// bus never reads as success (a query that fails answers nothing).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <kavex/sim.h>

#include "common/temp_dir.h"
#include "serve/module_registry.h"
#include "serve/scpi_device.h"

namespace kavex_serve {
namespace {

class Scpi_Device_Test : public kavex_test::Temp_Dir_Test {
protected:
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        std::string error;
        ASSERT_TRUE(DOZ::Sim::install_simulated_bus({}, error)) << error;
        registry = std::make_unique<Module_Registry>(DOZ::Remote_Policy{}, true);
        // The default bus: AWG SN 1, DSM SN 2, DSM2 SN 3, SYN SN 4, WM SN 5.
        for (const Module_Registry::Found& f : Module_Registry::discover()) {
            ASSERT_TRUE(f.skipped.empty()) << f.skipped;
            const std::string folder = std::string(family_name(f.info.family)) + "-SN" + std::to_string(f.info.sn);
            ASSERT_TRUE(registry->add(f.info, dir / folder, error)) << error;
        }
    }
    void TearDown() override {
        registry.reset();
        DOZ::Sim::uninstall_simulated_bus();
        Temp_Dir_Test::TearDown();
    }
    // One message on module sn's worker, as a connection runs it.
    std::string send(uint32_t sn, const std::string& message) {
        Served_Module* m = registry->find(sn);
        EXPECT_NE(m, nullptr) << sn;
        std::string answer;
        if (m) m->run([&] { answer = execute_message(*m, status, *registry, message); });
        return answer;
    }
    std::unique_ptr<Module_Registry> registry;
    Scpi_Status status;  // one client's, whichever module it talks to
};

TEST_F(Scpi_Device_Test, RegisterQueriesOfAModuleOnTheBusAnswer) {
    const struct {
        uint32_t sn;
        const char* message;
        const char* answer;
    } cases[] = {
        {3, "MARK:STAR 4;STAR?", "4"},
        {3, "MARK:WIDT 9;WIDT?", "9"},
        {3, "MARK:ENAB ON;ENAB?", "1"},
        {3, "MARKER:ENABLE OFF;:MARK:ENAB?", "0"},
        {3, "CHIR2 100;:CHIR2?", "100"},
        {3, "RES:T3 7;:RESET:T3?", "7"},
        {3, "SOUR:DAT 40;:DATALENGTH?", "40"},
        // The FPGA's auto trigger, read back (48 counts per unit).
        {2, "AUTO:TRIG ON;TRIG?", "1"},
        {2, "AUTO:TRIG:PER 1000;PER?", "1000"},
        {1, "SYST:COMM? \"!arm\"", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sn) + " " + c.message);
        EXPECT_EQ(send(c.sn, c.message), c.answer);
        EXPECT_EQ(send(c.sn, "SYST:ERR?"), "0,\"No error\"");
    }
}

// A model without an FPGA has no auto trigger in its table, so none in its tree.
TEST_F(Scpi_Device_Test, ASettingTheModelLacksIsNoHeaderOfItsTree) {
    EXPECT_EQ(send(1, "AUTO:TRIG ON"), "");
    EXPECT_EQ(send(1, "SYST:ERR?"), "-113,\"Undefined header;AUTO:TRIG\"");
}

// Two clients of one module: each has its own error queue and status bytes;
// the module's settings are one.
TEST_F(Scpi_Device_Test, EachClientHasItsOwnErrorsAndStatusBytes) {
    Scpi_Status a, b;
    auto on = [this](Scpi_Status& s, const std::string& message) {
        std::string answer;
        registry->find(1)->run([&] { answer = execute_message(*registry->find(1), s, *registry, message); });
        return answer;
    };
    EXPECT_EQ(on(a, "*ESR?"), "128");  // each connection starts powered on
    on(a, "BOGUS;*ESE 32;*SRE 32;DATA:LENG 4096");
    on(b, "*ESR?;*OPC");
    EXPECT_EQ(on(b, "SYST:ERR:COUN?;*STB?;*ESE?;*SRE?"), "0;0;0;0");
    EXPECT_EQ(on(a, "SYST:ERR:COUN?;*STB?;*ESE?;*SRE?"), "1;100;32;32");  // error queue, ESB and MSS
    EXPECT_EQ(on(b, "*ESR?"), "1");                                      // its own *OPC only
    EXPECT_EQ(on(a, "*ESR?"), "32");                                     // the command error
    EXPECT_EQ(on(b, "DATA:LENG?"), "4096");                              // one module
    on(b, "*CLS");
    EXPECT_EQ(on(a, "SYST:ERR?"), "-113,\"Undefined header;BOGUS\"");
    EXPECT_EQ(on(b, "SYST:ERR?"), "0,\"No error\"");
}

TEST_F(Scpi_Device_Test, EveryModuleCommandOnAModuleGoneFromTheBusQueuesModuleGone) {
    const struct {
        uint32_t sn;
        const char* message;
    } cases[] = {
        // commands that drive the module
        {1, "DOWN"}, {1, "ARM"}, {1, "RUN"}, {1, "STOP"}, {1, "*RST"}, {1, "*TRG"},
        {2, "DOWN"}, {3, "ARM"}, {3, "RUN"}, {3, "CHIR1 100"}, {3, "MARK:STAR 4"}, {4, "RUN"},
        {4, "FREQ:CODE:A 7"}, {5, "DOWN"}, {5, "STOP"}, {5, "DAC:RES ON"}, {1, "SYST:COMM \"!arm\""},
        // queries that read the module: they answer nothing
        {1, "STAT:MOD?"}, {3, "STAT:MOD?"}, {3, "DAT?"}, {3, "MARK:STAR?"}, {3, "MARK:WIDT?"},
        {3, "MARK:ENAB?"}, {3, "CHIR1?"}, {3, "CHIR3?"}, {3, "RES:T2?"},
        {1, "SYST:COMM? \"!arm\""}, {3, "SYST:COMM? \"!chirp1 100\""},
    };
    for (uint32_t sn = 1; sn <= 5; ++sn) ASSERT_TRUE(DOZ::Sim::unplug_simulated_module(static_cast<uint8_t>(sn)));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sn) + " " + c.message);
        send(c.sn, "*CLS");
        EXPECT_EQ(send(c.sn, c.message), "");
        EXPECT_EQ(send(c.sn, "SYST:ERR?").substr(0, 4), "106,");
    }
}

}  // namespace
}  // namespace kavex_serve
