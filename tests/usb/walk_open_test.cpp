// What a walk opens: every device is listed and reported by its ids, but only
// a device that can be the module searched for is opened.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "usb/usb_group.h"
#include "usb/usb_idc.h"

using namespace kavex_test;

namespace {

// The simulated bus, noting the slot of every device opened.
class Recording_Backend : public USB::Usb_Backend {
public:
    explicit Recording_Backend(std::shared_ptr<USB::Usb_Backend> inner) : inner_(std::move(inner)) {}
    std::vector<USB::Device_Entry> enumerate(USB::Device_Class cls) override { return inner_->enumerate(cls); }
    USB::Open_Result open(const USB::Device_Entry& e) override {
        opened.push_back(e.key);
        return inner_->open(e);
    }
    std::string name() const override { return "recording"; }
    std::vector<uint64_t> opened;

private:
    std::shared_ptr<USB::Usb_Backend> inner_;
};

class Walk_Open_Test : public Sim_Bus_Test {
protected:
    void SetUp() override {
        Sim_Bus_Test::SetUp();
        add_module(awg_config(1));  // slot 0: 5168:0100
        add_module(dsm_config(2));  // slot 1: 5168:0101
        auto serial = awg_config(9);  // slot 2: a Cypress USB-serial adapter, 04B4:0008
        serial.vendor_id = 0x04B4;
        serial.product_id = 0x0008;
        add_module(serial);
        auto old = awg_config(3);  // slot 3: 5555:0100
        old.vendor_id = 0x5555;
        add_module(old);
        auto other_fx2 = awg_config(8);  // slot 4: another instrument on the controller, 04B4:1004
        other_fx2.vendor_id = 0x04B4;
        other_fx2.product_id = 0x1004;
        add_module(other_fx2);
        auto blank = awg_config(4);  // slot 5: unprogrammed, 04B4:8613
        blank.fw_state = DOZ::Sim::Fw_State::unprogrammed;
        add_module(blank);
        rec = std::make_shared<Recording_Backend>(bus);
        USB::install_backend(rec);
    }
    std::shared_ptr<Recording_Backend> rec;
};

// The lines of a report that start with "Walk", in order.
std::string walk_lines(const std::string& report) {
    std::string out;
    for (std::size_t from = 0; from < report.size();) {
        std::size_t nl = report.find('\n', from);
        if (nl == std::string::npos) nl = report.size() - 1;
        if (report.compare(from, 4, "Walk") == 0) out += report.substr(from, nl + 1 - from);
        from = nl + 1;
    }
    return out;
}

const char* const WALK =
    "Walk 0 device, VID:5168 PID:0100\n"
    "Walk 1 device, VID:5168 PID:0101\n"
    "Walk 2 device, VID:04B4 PID:0008\n"
    "Walk 3 device, VID:5555 PID:0100\n";

TEST_F(Walk_Open_Test, SearchesOpenOnlyTheirCandidates) {
    struct Case {
        const char* name;
        std::function<std::string()> search;  // runs it, returns its report
        std::vector<uint64_t> opened;
        std::string walk;  // the report's "Walk" lines, all of them, in order
    };
    const Case cases[] = {
        {"ini_sn 0x100 sn 3",
         [] {
             USB::USB_IDC c;
             c.ini_sn(0x100, 3);
             EXPECT_TRUE(c.is_device_exist());
             return c.message();
         },
         {0, 3},
         WALK},
        {"ini_sn 0x100 sn 77",
         [] {
             USB::USB_IDC c;
             c.ini_sn(0x100, 77);
             EXPECT_FALSE(c.is_device_exist());
             return c.message();
         },
         {0, 3},
         std::string(WALK) + "Walk 4 device, VID:04B4 PID:1004\nWalk 5 device, VID:04B4 PID:8613\n"},
        {"ini 0x101",
         [] {
             USB::USB_IDC c;
             c.ini(0x101, -1, 0);
             EXPECT_TRUE(c.is_device_exist());
             return c.message();
         },
         {1},
         "Walk 0 device, VID:5168 PID:0100\nWalk 1 device, VID:5168 PID:0101\n"},
        {"group 0x100",
         [] {
             USB::USB_Group g;
             g.ini(0x100);
             EXPECT_EQ(g.count, 2);
             return g.report_text.str();
         },
         {0, 3},
         std::string(WALK) + "Walk 4 device, VID:04B4 PID:1004\nWalk 5 device, VID:04B4 PID:8613\n"},
        {"generic",
         [] {
             USB::USB_IDC c;
             c.ini_generic();
             EXPECT_TRUE(c.is_device_exist());
             return c.message();
         },
         {5},
         "Walk 1 devices\n"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        rec->opened.clear();
        const std::string report = tc.search();
        EXPECT_EQ(rec->opened, tc.opened);
        EXPECT_EQ(walk_lines(report), tc.walk) << report;
    }
}

// The generic search falls back to the module class when no unprogrammed
// controller is listed: it reports every device and opens none.
TEST_F(Walk_Open_Test, GenericFallbackOpensNothing) {
    bus->unplug(5);
    USB::USB_IDC c;
    c.ini_generic();
    EXPECT_FALSE(c.is_device_exist());
    EXPECT_TRUE(rec->opened.empty());
    EXPECT_EQ(c.message(),
              "Walk 5 devices\nWalk device 5168 0100\nWalk device 5168 0101\nWalk device 04B4 0008\n"
              "Walk device 5555 0100\nWalk device 04B4 1004\nCypress Device Not Found!!\n");
}

// A device that left the bus after the listing: the list tells why.
TEST_F(Walk_Open_Test, ListKeepsTheReasonOfItsLastOpen) {
    USB::Usb_Device_List list(USB::Device_Class::module);
    EXPECT_EQ(list.vendor_id(3), 0x5555);
    EXPECT_EQ(list.product_id(3), 0x0100);
    EXPECT_EQ(list.vendor_id(99), 0);
    EXPECT_TRUE(rec->opened.empty());  // ids without opening
    bus->unplug(0);
    EXPECT_FALSE(list.open(0));
    EXPECT_EQ(list.last_open_error(), USB::Open_Error::gone);
    EXPECT_EQ(list.vendor_id(), 0x5168);
    EXPECT_TRUE(list.open(1));
    EXPECT_EQ(list.last_open_error(), USB::Open_Error::none);
}

}  // namespace
