// Devices that cannot be opened (no permission): the tool's message points at
// the udev rules, and those are the lines the README gives.
#include <gtest/gtest.h>

#include "bus_check.h"
#include "common/sim_fixture.h"
#include "usb/usb_backend.h"

using namespace kavex_test;

namespace {

// The simulated bus, but device `refused_slot` cannot be opened, as a device
// node without permission for this user.
class Refusing_Backend : public USB::Usb_Backend {
public:
    Refusing_Backend(std::shared_ptr<USB::Usb_Backend> inner, uint64_t refused_slot)
        : inner_(std::move(inner)), refused_(refused_slot) {}
    std::vector<USB::Device_Entry> enumerate(USB::Device_Class cls) override { return inner_->enumerate(cls); }
    std::unique_ptr<USB::Usb_Device> open(const USB::Device_Entry& e) override {
        return e.key == refused_ ? nullptr : inner_->open(e);
    }
    std::string name() const override { return "refusing"; }

private:
    std::shared_ptr<USB::Usb_Backend> inner_;
    uint64_t refused_;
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
              "permission, or another program holds them. " +
                  kavex_tool::udev_rules_text());

    // Every command line of the hint stands in the README as it is.
    const std::string readme = read_file(std::filesystem::path(KAVEX_SOURCE_DIR) / "README.md");
    const std::string rules = kavex_tool::udev_rules_text();
    for (std::size_t from = rules.find("  sudo"); from != std::string::npos; from = rules.find("  sudo", from + 1)) {
        const std::string line = rules.substr(from + 2, rules.find('\n', from) - from - 2);
        EXPECT_NE(readme.find(line), std::string::npos) << line;
    }
}

}  // namespace
