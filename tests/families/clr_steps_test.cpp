// The steps of the X_CLR classes on a bare interpreter object, in an order
// other than the AWG family's, against a module on the simulated bus.
#include <gtest/gtest.h>

#include <string>

#include "common/sim_fixture.h"
#include "families/kit/clr_steps.h"

namespace kavex_test {
namespace {

// An interpreter with no family hooks of its own.
class Bare_Device : public DOZ::DOZ_Common_Parser {
public:
    void dump_data() override {}
    void dump_data_aux() override {}
    void dump_data_aux(uint32_t, uint32_t) override {}
    void device_ini(uint32_t) override {}
    void device_ini(uint32_t, uint32_t) override {}
    void fw_data() override {}
};

class Clr_Steps_Test : public Sim_Bus_Test {};

TEST_F(Clr_Steps_Test, LogsOpenInTheOrderTheFamilyCallsThem) {
    write_file(dir / "WM455.log", "old content\n");
    {
        Bare_Device p;
        // API log first, then the function log: the WM family's order.
        DOZ::Kit::open_api_log(p, "WM455.log", "WM455 Default Log File initiated!!\n");
        DOZ::Kit::open_function_log(p, "Waveform_Module_function", "WM generic function log file initiadted\n");
        // Opening a second API log closes the first.
        DOZ::Kit::open_api_log(p, "second.log", "second\n");
        EXPECT_EQ(read_file(dir / "WM455.log"), "WM455 Default Log File initiated!!\n");
        EXPECT_EQ(read_file(p.log.file_name()).rfind("WM generic function log file initiadted\n", 0), 0u);
        EXPECT_NE(p.log.file_name().find("Waveform_Module_function"), std::string::npos);
    }
    EXPECT_EQ(read_file(dir / "second.log"), "second\n");
}

TEST_F(Clr_Steps_Test, OpeningReportAndCommandEntry) {
    add_module(wm_config(5));
    Bare_Device p;
    p.usb.ini_sn(2, 5);
    ASSERT_TRUE(p.usb.is_device_exist());
    p.common.module_id = 0x4000;
    DOZ::Kit::report_opened(p, 2, 5);
    EXPECT_NE(read_file(dir / "usb_phy.log").find("Module PID: 0002\nModule S/N: 0005\nInternal Module ID: 4000\n"),
              std::string::npos);

    p.progress = 100;
    DOZ::Kit::begin_command(p);
    EXPECT_EQ(p.progress, 0u);
    EXPECT_EQ(p.usb.message(), "");
    DOZ::Kit::log_command(p, "WM_Parser::parser( %s )\n", "!arm");
    p.usb.report("after\n");
    DOZ::Kit::end_command(p);
    EXPECT_EQ(p.messages.Message_usb_get(), "after\n");
    EXPECT_NE(read_file(p.log.file_name()).find("WM_Parser::parser( !arm )\n"), std::string::npos);

    DOZ::Kit::close_connection(p);
    EXPECT_FALSE(p.usb.is_device_exist());
    DOZ::Kit::close_connection(p);  // nothing open: nothing to do
}

}  // namespace
}  // namespace kavex_test
