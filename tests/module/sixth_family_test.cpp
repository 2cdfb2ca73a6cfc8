// The test-only family (tests/test_family, KAVEX_TEST_FAMILY): a family is
// its folder and one line of the family list. The identity table, the open,
// its settings table with its rule, and its download into the simulated
// module's memory, all through the module interface.
#include <gtest/gtest.h>

#include <kavex/module.h>
#include <kavex/module_list.h>
#include <kavex/sim.h>

#include "common/temp_dir.h"

namespace {

#ifdef KAVEX_TEST_FAMILY

// The tests depend on these values: pid 0x7E57 selects the family, and serial number 6 is what the
// open and transfers() look for.
constexpr const char* BUS = "module pid=0x7E57 cat=0 subcat=0 aux=0 sn=6 name=TST100 alias=TST\n";

class Sixth_Family_Test : public kavex_test::Temp_Dir_Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without its bus;
    // TearDown is still called.
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        DOZ::Sim::Sim_Setup setup;
        setup.bus_text = BUS;
        std::string error;
        ASSERT_TRUE(DOZ::Sim::install_simulated_bus(setup, error)) << error;
    }
    void TearDown() override {
        DOZ::Sim::uninstall_simulated_bus();
        Temp_Dir_Test::TearDown();
    }
    // The module's transfer count so far, or 0 when no module has serial number 6. It is used by
    // comparing two readings, not as an absolute number.
    uint64_t transfers() {
        for (const DOZ::Sim::Sim_Module_Info& m : DOZ::Sim::simulated_modules())
            if (m.sn == 6) return m.transfers;
        return 0;
    }
};

// A plain TEST without the fixture: the identity functions are asked with no simulated bus
// installed.
TEST(Sixth_Family_Identity_Test, ItsLineMakesItAFamilyOfTheIdentityTable) {
    EXPECT_EQ(DOZ::family_of(0x7E57, 0), DOZ::Family::tst);
    EXPECT_EQ(DOZ::family_of(0x7E57, 9), DOZ::Family::tst);  // every category
    EXPECT_STREQ(DOZ::family_name(DOZ::Family::tst), "TST");
    EXPECT_EQ(DOZ::family_from_name("tst"), DOZ::Family::tst);
    const std::optional<DOZ::Model_Identity> id = DOZ::identify_module(0x7E57, 0, 0, 0);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->model, "TST100");
    EXPECT_EQ(id->module_id, 0x7E00u);
    EXPECT_TRUE(DOZ::family_has_memory(DOZ::Family::tst));
    EXPECT_FALSE(DOZ::family_plays_samples(DOZ::Family::tst));
}

TEST_F(Sixth_Family_Test, ListedOpenedSetAndDownloadedIntoItsMemory) {
    const DOZ::Module_Listing list = DOZ::list_modules(false);
    ASSERT_EQ(list.modules.size(), 1u);
    EXPECT_EQ(list.modules[0].family, "TST");

    DOZ::Opened_Module opened = DOZ::open_module(6, DOZ::Open_Kind::configure);
    ASSERT_TRUE(opened.outcome.ok()) << opened.outcome.message;
    // A reference into opened, which owns the module and so has to outlive every use of m.
    DOZ::Driver::Module& m = *opened.module;
    EXPECT_EQ(m.family(), DOZ::Family::tst);
    EXPECT_EQ(m.model(), "TST100");
    EXPECT_FALSE(m.supports(DOZ::Verb::arm));
    EXPECT_EQ(m.arm().code, DOZ::Outcome_Code::not_supported);

    // Refused before anything is sent: a value out of range, the rule.
    const uint64_t before = transfers();
    DOZ::Outcome o = m.set("level", "256");
    EXPECT_EQ(o.message, "level 256 is out of range: 0..255");
    // The rule is checked on the batch's own values: the message sets period 9 against the length
    // 8 given beside it.
    o = m.set_many({{"length", "8"}, {"period", "9"}});
    EXPECT_EQ(o.message, "period 9 is longer than the length 8: give a period of at most the length");
    EXPECT_EQ(m.set("rate", "20 MHz").message, "rate 20 MHz is out of range: Hz, 1 kHz..10 MHz");
    // One comparison covers all three refusals above, since the count was read before the first of
    // them.
    EXPECT_EQ(transfers(), before);
    EXPECT_FALSE(m.get("gain").known);  // the module cannot report it

    ASSERT_TRUE(m.set_many({{"shape", "ramp"}, {"level", "99"}, {"period", "4"}, {"length", "8"}}).ok());
    ASSERT_TRUE(m.set("gain", "7").ok());
    EXPECT_EQ(m.get("gain").text, "7");
    ASSERT_TRUE(m.download().ok()) << m.outcome().message;
    DOZ::Sim::Module_Memory mem;
    std::string error;
    ASSERT_TRUE(DOZ::Sim::read_module_memory(m, false, mem, error)) << error;
    // A ramp of period 4 up to 99: 0, 33, 66, 99, then again.
    EXPECT_EQ(mem.picture.codes, (std::vector<uint16_t>{0, 33, 66, 99, 0, 33, 66, 99}));
    // Checked along with the mismatch count, because zero mismatches would prove nothing if no
    // comparison had been made.
    EXPECT_TRUE(mem.compared);
    EXPECT_EQ(mem.mismatches, 0u);

    // Shape and level alone change; the period of 4 and the length of 8 stay from the earlier
    // batch, and the expected codes below rely on that.
    ASSERT_TRUE(m.set_many({{"shape", "square"}, {"level", "5"}}).ok());
    ASSERT_TRUE(m.download().ok());
    ASSERT_TRUE(DOZ::Sim::read_module_memory(m, false, mem, error)) << error;
    // Each period of 4 holds the level 5 for its first half and 0 for its second, and the length
    // of 8 fits two periods.
    EXPECT_EQ(mem.picture.codes, (std::vector<uint16_t>{5, 5, 0, 0, 5, 5, 0, 0}));
    EXPECT_EQ(m.done_text(DOZ::Verb::download), "8 samples downloaded, running");
}

#endif

}  // namespace
