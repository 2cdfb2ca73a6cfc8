// Devices that cannot be opened: the tool's message names the cause, and for
// one without permission points at the udev rules, the lines the README gives.
#include <gtest/gtest.h>

#include "bus_check.h"
#include "common/sim_fixture.h"
#include "usb/usb_idc.h"
#include <kavex/usb_backend.h>

using namespace kavex_test;

namespace {

// The simulated bus, but device `refused_slot` cannot be opened, for the given
// reason (by default as a device node without permission for this user).
class Refusing_Backend : public USB::Usb_Backend {
public:
    Refusing_Backend(std::shared_ptr<USB::Usb_Backend> inner, uint64_t refused_slot,
                     USB::Open_Error why = USB::Open_Error::access)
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

class Access_Test : public Sim_Bus_Test {};

TEST_F(Access_Test, RefusedDeviceLeadsToTheUdevRules) {
    add_module(awg_config(1));
    add_module(awg_config(2));
    USB::install_backend(std::make_shared<Refusing_Backend>(bus, 1));

    const kavex_tool::Bus_Access a = kavex_tool::bus_access();
    EXPECT_EQ(a.devices, 2u);
    EXPECT_EQ(a.refused, 1u);
    const auto on_bus = kavex_tool::bus_modules();
    ASSERT_EQ(on_bus.size(), 1u);
    EXPECT_EQ(on_bus[0].info.sn, 1u);

    const std::string m = kavex_tool::missing_module_message(2, std::nullopt, on_bus, a);
    EXPECT_EQ(m,
              "no module with serial number 2 on the bus\n"
              "Serial numbers on the bus: 1 (AWG620, pid 0x0100)\n"
              "'kavex list' lists the modules ('kavex --sim list' the simulated bus).\n"
              "1 USB device(s) of the module class cannot be opened: this user has no\n"
              "permission. " +
                  kavex_tool::udev_rules_text());

    // Every command line of the hint stands in the README as it is.
    const std::string readme = read_file(std::filesystem::path(KAVEX_SOURCE_DIR) / "README.md");
    const std::string rules = kavex_tool::udev_rules_text();
    for (std::size_t from = rules.find("  sudo"); from != std::string::npos; from = rules.find("  sudo", from + 1)) {
        const std::string line = rules.substr(from + 2, rules.find('\n', from) - from - 2);
        EXPECT_NE(readme.find(line), std::string::npos) << line;
    }
}

// Each cause of a refused open, from the backend through the search's log
// line to the tool's counts and hints.
TEST_F(Access_Test, RefusedDeviceNamesItsCause) {
    add_module(awg_config(1));
    add_module(awg_config(2));
    struct Case {
        USB::Open_Error why;
        const char* log_reason;  // after "Cannot open device 1 (VID:5168 PID:0100): "
        const char* causes;      // the doctor's count
        std::string hint;        // access_hint of the bus
        std::string one;         // open_hint of the module
    };
    const Case cases[] = {
        {USB::Open_Error::access, "permission denied", "1 permission denied",
         "1 USB device(s) of the module class cannot be opened: this user has no\npermission. " +
             kavex_tool::udev_rules_text(),
         "This user has no permission on its device node. " + kavex_tool::udev_rules_text()},
        {USB::Open_Error::busy, "busy, another program holds it", "1 busy",
         "1 USB device(s) of the module class are held by another program: close it (another\n"
         "kavex, a vendor tool) and try again.\n",
         "Another program holds it: close that program (another kavex, a vendor tool).\n"},
        {USB::Open_Error::gone, "gone from the bus", "1 gone from the bus",
         "1 USB device(s) left the bus while being opened: check the cable and replug.\n",
         "It left the bus: check the cable and replug it.\n"},
        {USB::Open_Error::other, "open failed", "1 unknown cause",
         "1 USB device(s) of the module class cannot be opened (unknown cause).\n",
         "The open failed for an unknown cause: replug it and try again.\n"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.log_reason);
        USB::install_backend(std::make_shared<Refusing_Backend>(bus, 1, tc.why));

        const kavex_tool::Bus_Access a = kavex_tool::bus_access();
        EXPECT_EQ(a.devices, 2u);
        EXPECT_EQ(a.refused, 1u);
        EXPECT_EQ(kavex_tool::refusal_causes(a), tc.causes);
        EXPECT_EQ(kavex_tool::access_hint(a), tc.hint);
        EXPECT_EQ(kavex_tool::open_hint(tc.why), tc.one);
        // No word of the udev rules where they would not help.
        EXPECT_EQ(tc.hint.find("udev") != std::string::npos, tc.why == USB::Open_Error::access);

        USB::USB_IDC c;
        c.assign_log_file("phy.log");
        c.ini_sn(0x100, 2);
        EXPECT_FALSE(c.is_device_exist());
        EXPECT_EQ(c.open_error, tc.why);
        // The report is the walk as before; the reason goes to the physical log.
        EXPECT_EQ(c.message(),
                  "ini_sn( 0100, 2 )\nTotally 2 Devices\nWalk 0 device, VID:5168 PID:0100\n"
                  "\n\n---- Device Info ----\n\nDevice Name : AWG620\nDevice Alias: AWG\nCat         : 2.2\n"
                  "AUX code    : 0\nSN          : 1\nSN: 1\nWalk 1 device, VID:5168 PID:0100\n"
                  "Device PID0100 SN:2 not found!!\n");
        c.phy_log.reset();
        EXPECT_NE(read_file(dir / "phy.log").find(std::string("Cannot open device 1 (VID:5168 PID:0100): ") +
                                                  tc.log_reason + "\n"),
                  std::string::npos);

        // The module that opens clears the reason of the search before.
        c.assign_log_file("phy.log");
        c.ini_sn(0x100, 1);
        EXPECT_TRUE(c.is_device_exist());
        EXPECT_EQ(c.open_error, USB::Open_Error::none);
    }
    // A module that no longer answers the search at all.
    EXPECT_EQ(kavex_tool::open_hint(USB::Open_Error::none),
              "It no longer answers the search: 'kavex list' shows what is on the bus.\n");
}

// The access check opens the devices that can be modules and leaves another
// Cypress-based device (a USB-serial adapter, 04B4:0008) unopened.
TEST_F(Access_Test, AccessCheckLeavesOtherDevicesAlone) {
    add_module(awg_config(1));
    auto serial = awg_config(9);
    serial.vendor_id = 0x04B4;
    serial.product_id = 0x0008;
    add_module(serial);
    auto blank = awg_config(4);
    blank.fw_state = DOZ::Sim::Fw_State::unprogrammed;
    add_module(blank);
    // Refusing the adapter would count it, were it opened.
    USB::install_backend(std::make_shared<Refusing_Backend>(bus, 1, USB::Open_Error::busy));
    const kavex_tool::Bus_Access a = kavex_tool::bus_access();
    EXPECT_EQ(a.devices, 2u);
    EXPECT_EQ(a.refused, 0u);
    EXPECT_EQ(kavex_tool::access_hint(a), "");
}

}  // namespace
