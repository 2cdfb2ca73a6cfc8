// The module group enumeration classes on a simulated bus.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <kavex/group_api.h>
#include "usb/usb_group.h"
#include "common/sim_fixture.h"
#include "sim/sim_bus_file.h"

using namespace kavex_test;

namespace {

// Checks that the group classes take a snapshot of the serial numbers on the bus, filtered by
// product id. The fixture fills the bus from text, and this helper reads a group through
// get_number() and get_sn(), so it serves each group class without a common base. The tests then
// cover later bus changes, disposal, indexes out of range and wide serial numbers.
template <class G>
std::vector<uint16_t> listed(const G& g) {
    std::vector<uint16_t> v;
    for (uint16_t i = 0; i < g.get_number(); ++i) v.push_back(g.get_sn(i));
    return v;
}

class Group_Api_Test : public Sim_Bus_Test {
protected:
    void SetUp() override {
        Sim_Bus_Test::SetUp();
        // Loaded as a bus file: two DSM modules and one WM.
        std::vector<DOZ::Sim::Sim_Module_Config> modules;
        std::string error;
        ASSERT_TRUE(DOZ::Sim::parse_bus_text("module pid=0x101 cat=3 subcat=1 sn=7 name=DSM737\n"
                                             "module pid=0x002 cat=7 sn=9 name=WM455\n"
                                             "module pid=0x101 cat=3 subcat=1 sn=12 name=DSM737\n",
                                             modules, error))
            << error;
        // Adding in text order matters, as the tests expect the serial numbers in that order.
        for (const auto& m : modules) add_module(m);
    }
};

TEST_F(Group_Api_Test, EachClassListsItsProductIdInBusOrder) {
    // SN 9 sits between these two on the bus but has product id 0x002, so it is left out.
    const std::vector<uint16_t> dsm = {7, 12};
    DOZ::DSM::DSM_Group_API a;
    DOZ::DSM2::DSM_Group_API b;
    DOZ::SYN::SYN_Group_API c;
    EXPECT_EQ(listed(a), dsm);
    EXPECT_EQ(listed(b), dsm);  // the three 0x101 classes see the same modules
    EXPECT_EQ(listed(c), dsm);
    DOZ::WM::WM_Group_API w;
    EXPECT_EQ(listed(w), std::vector<uint16_t>{9});
    DOZ::AWG::AWG_Group_API awg;
    EXPECT_EQ(awg.get_number(), 0);
    EXPECT_EQ(awg.get_sn(0), 0);
}

TEST_F(Group_Api_Test, TheListIsTakenOnceAtConstruction) {
    DOZ::DSM::DSM_Group_API g;
    // Added after g was built: g still counts 2, while a new group finds 3 with the newcomer last,
    // at index 2.
    add_module(dsm_config(20));
    EXPECT_EQ(g.get_number(), 2);
    DOZ::DSM::DSM_Group_API again;
    EXPECT_EQ(again.get_number(), 3);
    EXPECT_EQ(again.get_sn(2), 20);
}

TEST_F(Group_Api_Test, DisposeOnceThenNothingIsRead) {
    DOZ::DSM2::DSM_Group_API g;
    ASSERT_EQ(g.get_number(), 2);
    g.Dispose();
    EXPECT_EQ(g.get_number(), 0);
    EXPECT_EQ(g.get_sn(0), 0);
    EXPECT_EQ(g.get_sn(1), 0);
    g.Dispose();  // does nothing
    EXPECT_EQ(g.get_number(), 0);
}

TEST_F(Group_Api_Test, AnIndexAtOrBeyondTheCountGivesZero) {
    DOZ::DSM::DSM_Group_API g;
    // Index 2 is the first one past the two modules, and 0xFFFF is the largest the parameter can
    // hold.
    for (uint16_t i : {uint16_t{2}, uint16_t{127}, uint16_t{128}, uint16_t{0xFFFF}}) EXPECT_EQ(g.get_sn(i), 0) << i;
}

// Needs no bus, since the list is handed over through the unique_ptr. 0x12345 keeps its low 16
// bits, 0x2345, while 0xFFFF just fits.
TEST(Group_Api, SerialNumbersAreCutTo16Bits) {
    auto found = std::make_unique<USB::USB_Group>();
    found->count = 2;
    found->sn_list[0] = 0x12345;
    found->sn_list[1] = 0xFFFF;
    DOZ::WM::WM_Group_API g(std::move(found));
    EXPECT_EQ(g.get_number(), 2);
    EXPECT_EQ(g.get_sn(0), 0x2345);
    EXPECT_EQ(g.get_sn(1), 0xFFFF);
}

}  // namespace
