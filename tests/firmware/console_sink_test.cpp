// The library's console traces go through the process-wide console sink; by
// default they reach standard output unchanged.
#include <gtest/gtest.h>

#include <string>

#include "common/sim_fixture.h"
#include "firmware/fw_installer.h"
#include <kavex/console.h>

using namespace DOZ;
using DOZ::Sim::Fw_State;

namespace {

class Console_Sink_Test : public kavex_test::Sim_Bus_Test {
protected:
    void TearDown() override {
        reset_console_sink();
        Sim_Bus_Test::TearDown();
    }
    // A RAM firmware load onto a module on its downloader firmware: the
    // installer traces its steps on the console.
    void load_ram(const std::string& name, uint8_t sn = 5) {
        auto cfg = kavex_test::dsm_config(sn);
        cfg.fw_state = Fw_State::downloader;
        add_module(cfg);
        const std::string hex = (dir / name).string();
        kavex_test::write_file(dir / name, ":0301000011223396\n:00000001FF\n");
        FW_Installer fwi;
        fwi.ini(0x101, sn);
        ASSERT_TRUE(fwi.write_fw_ram(hex));
    }
};

}  // namespace

TEST_F(Console_Sink_Test, SinkReceivesTheTracesAndStandardOutputNone) {
    std::string seen;
    set_console_sink([&seen](std::string_view t) { seen.append(t); });
    testing::internal::CaptureStdout();
    load_ram("a.hex");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string hex = (dir / "a.hex").string();
    const char* in_order[] = {"Start to download HEX ", "Reset CPU true\n", "HEX download done!!\n",
                              "Reset CPU false\n", "Total Bytes: 3 ( 3 )\n",
                              "FW_Installer::write_fw_ram => Before usb.kill()\n",
                              "FW_Installer::write_fw_ram => After usb.kill()\n"};
    std::size_t at = 0;
    for (const char* t : in_order) {
        const std::size_t found = seen.find(t, at);
        ASSERT_NE(found, std::string::npos) << t << " in\n" << seen;
        at = found + 1;
    }
    EXPECT_NE(seen.find("Start to download HEX " + hex + "\n"), std::string::npos);
}

TEST_F(Console_Sink_Test, DefaultIsStandardOutputWithTheSameBytes) {
    std::string seen;
    set_console_sink([&seen](std::string_view t) { seen.append(t); });
    load_ram("same.hex", 5);
    reset_console_sink();
    testing::internal::CaptureStdout();
    load_ram("same.hex", 6);
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The same firmware load on a second module: its traces from the load on
    // are the same bytes on standard output as in the sink.
    const std::size_t a = seen.find("Start to download HEX");
    const std::size_t b = printed.find("Start to download HEX");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos) << printed;
    EXPECT_EQ(printed.substr(b), seen.substr(a));
}

TEST_F(Console_Sink_Test, EmptySinkDropsEverything) {
    set_console_sink(nullptr);
    testing::internal::CaptureStdout();
    load_ram("quiet.hex");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
