// One identity table: product id and category give the family, the family's
// model table the model; list_modules, the group classes and open_module use it.
#include <gtest/gtest.h>

#include <kavex/group_api.h>
#include <kavex/module.h>
#include <kavex/module_list.h>

#include "module/module_fixture.h"

using namespace kavex_test;

namespace {

// Product ids 0x100 and 0x002 give their family whatever the category here, while for 0x101 the
// category decides: 3 and 5 are DSM, 4 is DSM2, 6 is SYN. Another category of 0x101, or an
// unlisted product id, gives no family.
TEST(Identity_Test, ProductIdAndCategoryGiveTheFamily) {
    using DOZ::Family;
    const struct {
        uint32_t pid, cat;
        std::optional<Family> family;
    } cases[] = {
        {0x100, 2, Family::awg}, {0x100, 9, Family::awg},  {0x101, 3, Family::dsm},     {0x101, 5, Family::dsm},
        {0x101, 4, Family::dsm2}, {0x101, 6, Family::syn},  {0x002, 7, Family::wm},      {0x002, 0, Family::wm},
        {0x101, 2, std::nullopt}, {0x101, 7, std::nullopt}, {0x101, 200, std::nullopt}, {0x102, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pid) + "/" + std::to_string(c.cat));
        EXPECT_EQ(DOZ::family_of(c.pid, c.cat), c.family);
    }
    // DSM is named once although two categories lead to it.
    EXPECT_EQ(DOZ::families_of_product(0x101), "DSM, DSM2, SYN");
    // Compared as a vector, so order counts, and 0x101 stands once although three families share
    // it.
    std::vector<uint32_t> ids = {0x100, 0x101, 0x002};
#ifdef KAVEX_TEST_FAMILY
    ids.push_back(0x7E57);  // the test-only family's line
#endif
    EXPECT_EQ(DOZ::family_product_ids(), ids);
    // Lower case is accepted on input, while family_name returns capitals.
    EXPECT_EQ(DOZ::family_from_name("dsm2"), Family::dsm2);
    EXPECT_EQ(DOZ::family_from_name("DSM3"), std::nullopt);
    EXPECT_STREQ(DOZ::family_name(Family::wm), "WM");
    // The group classes enumerate the product ids of the table.
    EXPECT_EQ(DOZ::AWG::AWG_Group_API::PRODUCT_ID, 0x100u);
    // Three group classes share this id, so the product id alone cannot tell their modules apart.
    EXPECT_EQ(DOZ::DSM::DSM_Group_API::PRODUCT_ID, 0x101u);
    EXPECT_EQ(DOZ::DSM2::DSM_Group_API::PRODUCT_ID, 0x101u);
    EXPECT_EQ(DOZ::SYN::SYN_Group_API::PRODUCT_ID, 0x101u);
    EXPECT_EQ(DOZ::WM::WM_Group_API::PRODUCT_ID, 0x002u);
}

// All four numbers can matter: 0x100, 2, 2 is an AWG620 with aux 0 and an AWG640 with aux 2.
TEST(Identity_Test, TheFamilyModelTableGivesTheModel) {
    const struct {
        uint32_t pid, cat, subcat, aux;
        const char* model;
        uint32_t module_id;
        bool boots;
    } cases[] = {
        {0x100, 2, 2, 0, "AWG620", 0x1000, false}, {0x100, 2, 2, 2, "AWG640", 0x1400, false},
        {0x100, 2, 6, 1, "AWG626", 0x1700, false}, {0x101, 3, 1, 0, "DSM737", 0x3300, true},
        {0x101, 5, 1, 0, "DST590", 0x5001, true},   {0x101, 4, 3, 3, "DSM_526", 0x3200, false},
        {0x101, 6, 0, 4, "SYN_841", 0x3100, false}, {0x002, 7, 0, 0, "WM_455", 0x4000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const std::optional<DOZ::Model_Identity> m = DOZ::identify_module(c.pid, c.cat, c.subcat, c.aux);
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->row);
        EXPECT_EQ(m->model, c.model);
        EXPECT_EQ(m->module_id, c.module_id);
        EXPECT_EQ(m->boots, c.boots);
    }
    EXPECT_EQ(DOZ::identify_module(0x101, 3, 1, 0)->boot_image, "dsm737.hex");
    // Two degrees of unknown: subcategory 9 of a known family still gives an identity, but without
    // a table row, while a category without a family gives no identity at all.
    const std::optional<DOZ::Model_Identity> none = DOZ::identify_module(0x100, 2, 9, 0);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->row);
    EXPECT_FALSE(DOZ::identify_module(0x101, 7, 0, 0));
}

class Identity_Bus_Test : public Module_Test {};

// Three views of one module must agree: its list entry, the opened module and the table looked up
// with the entry's own numbers.
TEST_F(Identity_Bus_Test, TheListAndTheOpenedModulesAgreeWithTheTable) {
    const DOZ::Module_Listing l = DOZ::list_modules(false);
    // Asserted, because the loop uses the same index for the listing and DEFAULT_BUS. The listing
    // must therefore also keep the order of that table.
    ASSERT_EQ(l.modules.size(), std::size(DEFAULT_BUS));
    for (std::size_t i = 0; i < l.modules.size(); ++i) {
        const DOZ::Module_Entry& e = l.modules[i];
        SCOPED_TRACE(e.sn);
        EXPECT_EQ(e.family, DOZ::family_name(DEFAULT_BUS[i].family));
        const std::unique_ptr<DOZ::Driver::Module> m = open(e.sn, DOZ::Open_Kind::look);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->family(), DEFAULT_BUS[i].family);
        EXPECT_EQ(m->model(), DOZ::identify_module(e.product_id, e.cat, e.subcat, e.aux)->model);
    }
    // No module on the default bus has serial number 9, and the open reports that as an outcome
    // code.
    EXPECT_EQ(DOZ::open_module(9, DOZ::Open_Kind::look).outcome.code, DOZ::Outcome_Code::not_found);
}

}  // namespace
