// A search that finds a module it cannot open: the report is the walk as
// before, the reason goes to the physical log and to the connection's
// open_error, and the next open that succeeds clears it.
#include <gtest/gtest.h>

#include <kavex/usb_backend.h>

#include "common/sim_fixture.h"
#include "usb/usb_idc.h"

using namespace kavex_test;

namespace {

// The simulated bus, but device `refused_slot` cannot be opened, for `why`.
class Refusing_Backend : public USB::Usb_Backend {
public:
    Refusing_Backend(std::shared_ptr<USB::Usb_Backend> inner, uint64_t refused_slot, USB::Open_Error why)
        : inner_(std::move(inner)), refused_(refused_slot), why_(why) {}
    std::vector<USB::Device_Entry> enumerate(USB::Device_Class cls) override { return inner_->enumerate(cls); }
    USB::Open_Result open(const USB::Device_Entry& e) override {
        if (e.key == refused_) return {nullptr, why_};
        return inner_->open(e);
    }
    std::string name() const override { return "refusing"; }

private:
    std::shared_ptr<USB::Usb_Backend> inner_;
    uint64_t refused_;
    USB::Open_Error why_;
};

class Refused_Open_Test : public Sim_Bus_Test {};

TEST_F(Refused_Open_Test, SearchLogsTheCauseAndKeepsTheReport) {
    add_module(awg_config(1));
    add_module(awg_config(2));
    const std::pair<USB::Open_Error, const char*> cases[] = {
        {USB::Open_Error::access, "permission denied"},
        {USB::Open_Error::busy, "busy, another program holds it"},
        {USB::Open_Error::gone, "gone from the bus"},
        {USB::Open_Error::other, "open failed"},
    };
    for (const auto& [why, log_reason] : cases) {
        SCOPED_TRACE(log_reason);
        USB::install_backend(std::make_shared<Refusing_Backend>(bus, 1, why));
        USB::USB_IDC c;
        c.assign_log_file("phy.log");
        c.ini_sn(0x100, 2);
        EXPECT_FALSE(c.is_device_exist());
        EXPECT_EQ(c.open_error, why);
        // The report is the walk as before; the reason goes to the physical log.
        EXPECT_EQ(c.message(),
                  "ini_sn( 0100, 2 )\nTotally 2 Devices\nWalk 0 device, VID:5168 PID:0100\n"
                  "\n\n---- Device Info ----\n\nDevice Name : AWG620\nDevice Alias: AWG\nCat         : 2.2\n"
                  "AUX code    : 0\nSN          : 1\nSN: 1\nWalk 1 device, VID:5168 PID:0100\n"
                  "Device PID0100 SN:2 not found!!\n");
        c.phy_log.reset();
        EXPECT_NE(read_file(dir / "phy.log").find(std::string("Cannot open device 1 (VID:5168 PID:0100): ") +
                                                  log_reason + "\n"),
                  std::string::npos);

        // The module that opens clears the reason of the search before.
        c.assign_log_file("phy.log");
        c.ini_sn(0x100, 1);
        EXPECT_TRUE(c.is_device_exist());
        EXPECT_EQ(c.open_error, USB::Open_Error::none);
    }
}

}  // namespace
