// Module enumeration of USB_Group on the simulated bus.
#include <gtest/gtest.h>

#include <string>

#include "common/sim_fixture.h"
#include "usb/usb_group.h"

using namespace kavex_test;

namespace {

class Group_Test : public Sim_Bus_Test {};

TEST_F(Group_Test, ListsTheModulesOfOneProductIdInOrder) {
    add_module(awg_config(30));
    add_module(dsm_config(31));  // another product id
    add_module(awg_config(10));
    auto old_vendor = awg_config(20);
    // A foreign vendor id does not exclude a module: the search selects by product id, so serial
    // 20 is still listed.
    old_vendor.vendor_id = 0x5555;
    add_module(old_vendor);
    USB::USB_Group g;
    g.ini(0x100);
    ASSERT_EQ(g.count, 3);
    // Serials stand in the order the modules were added, not sorted; 31 is left out for its
    // product id.
    EXPECT_EQ(g.sn_list[0], 30u);
    EXPECT_EQ(g.sn_list[1], 10u);
    EXPECT_EQ(g.sn_list[2], 20u);
    const std::string& r = g.report_text.str();
    // The total counts all four devices walked, while count holds only the three that match.
    const std::string head = "USB_Group -> Totally 4 Devices\nWalk 0 device, VID:5168 PID:0100\n";
    EXPECT_EQ(r.substr(0, head.size()), head);
    // The module with the other product id gets its walk line, but no details before the next one.
    EXPECT_NE(r.find("Walk 1 device, VID:5168 PID:0101\nWalk 2 device"), std::string::npos);
    EXPECT_NE(r.find("SN          : 20\n"), std::string::npos);
    EXPECT_EQ(g.cy_device, nullptr);
    EXPECT_EQ(g.handle, nullptr);

    // Nothing is cleared between searches, so 3 + 3 gives 6 until kill() empties list and report.
    g.ini(0x100);  // a second search appends
    EXPECT_EQ(g.count, 6);
    g.kill();
    EXPECT_EQ(g.count, 0);
    EXPECT_TRUE(g.report_text.str().empty());
}

TEST_F(Group_Test, TwoHundredModulesKeepTheFirst128) {
    for (int i = 0; i < 200; ++i) add_module(awg_config(static_cast<uint8_t>(i)));
    USB::USB_Group g;
    g.ini(0x100);
    EXPECT_EQ(g.count, 128);
    // Serials equal the order of adding, so 127 in the last slot shows that the first 128 were
    // kept.
    EXPECT_EQ(g.sn_list[127], 127u);
    // The report text is capped too, at 4095 characters.
    EXPECT_EQ(g.report_text.str().size(), 4095u);
}

TEST_F(Group_Test, ModulesThatDoNotAnswerAreListedWithSerialZero) {
    auto& m = add_module(awg_config(8));
    m.faults.never_answer = true;
    USB::USB_Group g;
    g.ini(0x100);
    ASSERT_EQ(g.count, 1);
    EXPECT_EQ(g.sn_list[0], 0u);
}

}  // namespace
