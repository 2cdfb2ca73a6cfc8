// The built-in bus as a program meets it: every family opened through its API
// class, again and again, with nothing left behind between sessions.
#include <gtest/gtest.h>

#include <string>

#include <kavex/awg_api.h>
#include <kavex/console.h>
#include <kavex/dsm_api.h>
#include <kavex/module_list.h>
#include <kavex/sim.h>

#include "sim/sim_install.h"

namespace {

class Built_In_Bus_Test : public ::testing::Test {
protected:
    void SetUp() override {
        DOZ::set_console_sink([](std::string_view) {});
        std::string error;
        ASSERT_TRUE(DOZ::Sim::install_simulated_bus({}, error)) << error;
    }
    void TearDown() override {
        DOZ::Sim::uninstall_simulated_bus();
        DOZ::reset_console_sink();
    }
    // Answers a module queued that the library never read.
    static std::size_t unread(uint8_t sn, uint16_t pid) {
        return DOZ::Sim::installed_bus()->find_module(sn, pid)->answers.size();
    }
    static uint32_t listed_awg_sn() {
        for (const DOZ::Module_Entry& e : DOZ::list_modules(false).modules)
            if (e.product_id == 0x100) return e.sn;
        return 0xFFFF;
    }
};

// The AWG620 has no FPGA: its DAC reset at opening is a command with no answer,
// so no answer may be left queued for the next search to read as its identity
// (it once made every second opening fail and the status read 0x0069).
TEST_F(Built_In_Bus_Test, TheAwgOpensAgainAndAgainAndReadsItsOwnStatus) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            DOZ::AWG::AWG_API awg;
            awg.ini(1);
            ASSERT_TRUE(awg.get_outcome().ok()) << awg.get_outcome().message;
            EXPECT_EQ(unread(1, 0x100), 0u);
            EXPECT_EQ(awg.get_status(), 0u);
        }
        EXPECT_EQ(listed_awg_sn(), 1u);
    }
}

TEST_F(Built_In_Bus_Test, TheDsmOpensAgainWithNothingLeftUnread) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        DOZ::DSM::DSMX dsm;
        dsm.ini(2);
        ASSERT_TRUE(dsm.get_outcome().ok()) << dsm.get_outcome().message;
        EXPECT_EQ(unread(2, 0x101), 0u);
    }
}

}  // namespace
