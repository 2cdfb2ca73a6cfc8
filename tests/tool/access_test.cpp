// Devices that cannot be opened: the tool's message names the cause, and for
// one without permission points at the udev rules, the lines the README gives.
#include <gtest/gtest.h>

#include <kavex/module_list.h>
#include <kavex/sim.h>
#include <kavex/usb_backend.h>

#include "bus_check.h"
#include "common/temp_dir.h"

using namespace kavex_test;

namespace {

// The installed backend (the simulated bus), but the device with key
// `refused_key` cannot be opened, for the given reason (by default as a
// device node without permission for this user). The simulated bus keys its
// devices by their place on the bus.
class Refusing_Backend : public USB::Usb_Backend {
public:
    Refusing_Backend(std::shared_ptr<USB::Usb_Backend> inner, uint64_t refused_key,
                     USB::Open_Error why = USB::Open_Error::access)
        : inner_(std::move(inner)), refused_(refused_key), why_(why) {}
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

// The built-in bus's AWG line with another serial number and, when given,
// other keys after it (a later key wins).
std::string awg_line(int sn, const std::string& more = "") {
    std::vector<DOZ::Sim::Sim_Bus_Entry> bus;
    std::string error;
    EXPECT_TRUE(DOZ::Sim::describe_simulated_bus(std::nullopt, bus, error)) << error;
    std::string line = bus.at(0).line;
    line.replace(line.find(" sn=1 "), 6, " sn=" + std::to_string(sn) + " ");
    line.pop_back();  // the line end
    return line + more + "\n";
}

class Access_Test : public Temp_Dir_Test {
protected:
    // The simulated bus with these module lines; the refusing backend wraps it.
    void bus(const std::string& text) {
        std::string error;
        ASSERT_TRUE(DOZ::Sim::install_simulated_bus({std::nullopt, text, std::nullopt}, error)) << error;
        sim_ = USB::backend();
    }
    void refuse(uint64_t key, USB::Open_Error why = USB::Open_Error::access) {
        USB::install_backend(std::make_shared<Refusing_Backend>(sim_, key, why));
    }
    void TearDown() override {
        DOZ::Sim::uninstall_simulated_bus();
        Temp_Dir_Test::TearDown();
    }
    std::shared_ptr<USB::Usb_Backend> sim_;
};


TEST_F(Access_Test, RefusedDeviceLeadsToTheUdevRules) {
    bus(awg_line(1) + awg_line(2));
    refuse(1);

    const kavex_tool::Bus_Access a = kavex_tool::bus_access();
    EXPECT_EQ(a.devices, 2u);
    EXPECT_EQ(a.refused, 1u);
    const auto on_bus = kavex_tool::bus_modules();
    ASSERT_EQ(on_bus.size(), 1u);
    EXPECT_EQ(on_bus[0].sn, 1u);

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

// Each cause of a refused open, from the backend to the tool's counts and
// hints (the search's own log line is the library's: tests/usb).
TEST_F(Access_Test, RefusedDeviceNamesItsCause) {
    bus(awg_line(1) + awg_line(2));
    struct Case {
        USB::Open_Error why;
        const char* causes;      // the doctor's count
        std::string hint;        // access_hint of the bus
        std::string one;         // open_hint of the module
    };
    const Case cases[] = {
        {USB::Open_Error::access, "1 permission denied",
         "1 USB device(s) of the module class cannot be opened: this user has no\npermission. " +
             kavex_tool::udev_rules_text(),
         "This user has no permission on its device node. " + kavex_tool::udev_rules_text()},
        {USB::Open_Error::busy, "1 busy",
         "1 USB device(s) of the module class are held by another program: close it (another\n"
         "kavex, a vendor tool) and try again.\n",
         "Another program holds it: close that program (another kavex, a vendor tool).\n"},
        {USB::Open_Error::gone, "1 gone from the bus",
         "1 USB device(s) left the bus while being opened: check the cable and replug.\n",
         "It left the bus: check the cable and replug it.\n"},
        {USB::Open_Error::other, "1 unknown cause",
         "1 USB device(s) of the module class cannot be opened (unknown cause).\n",
         "The open failed for an unknown cause: replug it and try again.\n"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.causes);
        refuse(1, tc.why);

        const kavex_tool::Bus_Access a = kavex_tool::bus_access();
        EXPECT_EQ(a.devices, 2u);
        EXPECT_EQ(a.refused, 1u);
        EXPECT_EQ(kavex_tool::refusal_causes(a), tc.causes);
        EXPECT_EQ(kavex_tool::access_hint(a), tc.hint);
        EXPECT_EQ(kavex_tool::open_hint(tc.why), tc.one);
        // No word of the udev rules where they would not help.
        EXPECT_EQ(tc.hint.find("udev") != std::string::npos, tc.why == USB::Open_Error::access);
        // The module the search cannot open is missing, and the library says why.
        ASSERT_EQ(kavex_tool::bus_modules().size(), 1u);
        EXPECT_TRUE(DOZ::read_firmware_identity(0x100, 1).has_value());
        USB::Open_Error why = USB::Open_Error::none;
        EXPECT_FALSE(DOZ::read_firmware_identity(0x100, 2, &why).has_value());
        EXPECT_EQ(why, tc.why);
    }
    // A module that no longer answers the search at all.
    EXPECT_EQ(kavex_tool::open_hint(USB::Open_Error::none),
              "It no longer answers the search: 'kavex list' shows what is on the bus.\n");
    USB::install_backend(sim_);
    USB::Open_Error why = USB::Open_Error::access;
    EXPECT_FALSE(DOZ::read_firmware_identity(0x100, 9, &why).has_value());
    EXPECT_EQ(why, USB::Open_Error::none);
}

// The access check opens the devices that can be modules and leaves another
// Cypress-based device (a USB-serial adapter, 04B4:0008) unopened.
TEST_F(Access_Test, AccessCheckLeavesOtherDevicesAlone) {
    bus(awg_line(1) + awg_line(9, " vid=0x04B4 pid=0x0008") + awg_line(4, " fw=unprogrammed"));
    // Refusing the adapter would count it, were it opened.
    refuse(1, USB::Open_Error::busy);
    const kavex_tool::Bus_Access a = kavex_tool::bus_access();
    EXPECT_EQ(a.devices, 2u);
    EXPECT_EQ(a.refused, 0u);
    EXPECT_EQ(kavex_tool::access_hint(a), "");
}

}  // namespace
