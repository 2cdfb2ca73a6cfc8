// Model tables: rows found by identity or product id, first match first, and
// look-ups by module id that stay within one family's table.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>

#include "families/awg/awg_models.h"
#include "families/kit/model_table.h"

namespace {

using DOZ::Layout;
using DOZ::Kit::ANY;
using DOZ::Kit::by_identity;
using DOZ::Kit::by_product_id;
using DOZ::Kit::Model_Key;

struct Row {
    Model_Key key;
    uint32_t module_id;
    const char* name;
};

// Two families that use the same module id for different models.
const Row FAMILY_A[] = {
    {by_identity(4, 1, ANY), 0x3100, "A 4.1"},
    {by_identity(4, 2, 5), 0x4000, "A 4.2 aux 5"},
    {by_identity(4, ANY, ANY), 0x3200, "A 4.any"},
    {by_product_id(0x102), 2, "A by pid"},
};
const Row FAMILY_B[] = {
    {by_identity(7, ANY, ANY), 0x4000, "B 7"},
};

const char* name_of(const Row* r) { return r != nullptr ? r->name : "-"; }

TEST(ModelTable, RowsAreFoundByIdentityInTableOrder) {
    const struct {
        uint32_t cat, subcat, aux;
        const char* row;
    } cases[] = {
        {4, 1, 0, "A 4.1"},       {4, 1, 99, "A 4.1"},   {4, 2, 5, "A 4.2 aux 5"},
        {4, 2, 6, "A 4.any"},     {4, 9, 0, "A 4.any"},  {3, 1, 0, "-"},
        {0, 0, 0, "-"},           {0x102, 0, 0, "-"},  // a product-id row is never found by identity
    };
    for (const auto& c : cases)
        EXPECT_STREQ(name_of(DOZ::Kit::model_by_identity(std::span<const Row>(FAMILY_A), c.cat, c.subcat, c.aux)), c.row)
            << c.cat << "." << c.subcat << " aux " << c.aux;
}

TEST(ModelTable, ProductIdAndModuleIdLookUpsStayInTheirTable) {
    EXPECT_STREQ(name_of(DOZ::Kit::model_by_product_id(std::span<const Row>(FAMILY_A), 0x102)), "A by pid");
    EXPECT_STREQ(name_of(DOZ::Kit::model_by_product_id(std::span<const Row>(FAMILY_A), 0x100)), "-");
    EXPECT_STREQ(name_of(DOZ::Kit::model_by_product_id(std::span<const Row>(FAMILY_B), 0x102)), "-");
    EXPECT_STREQ(name_of(DOZ::Kit::model_by_id(std::span<const Row>(FAMILY_A), 0x4000)), "A 4.2 aux 5");
    EXPECT_STREQ(name_of(DOZ::Kit::model_by_id(std::span<const Row>(FAMILY_B), 0x4000)), "B 7");
    EXPECT_STREQ(name_of(DOZ::Kit::model_by_id(std::span<const Row>(FAMILY_B), 0x3100)), "-");
}

// The AWG facts kept per module id: the layouts of the family's ids, the
// DC screen's samples per step (8 for 0x1400, 16 for 0x1800, 4 for every
// other id) and the model whose DAC selection also drives the second pair.
TEST(AwgModels, FactsByModuleId) {
    const struct {
        uint32_t id;
        Layout layout;
        uint32_t dc_step;
        bool dac_b;
    } cases[] = {
        {1, Layout::ram3, 4, false},           {2, Layout::bit4, 4, false},
        {0x1000, Layout::ram3, 4, false},      {0x1400, Layout::sample8, 8, false},
        {0x1700, Layout::two_channel, 4, true}, {0x1800, Layout::sample16, 16, false},
        {0x2200, Layout::sample16, 4, false},  {0x4000, Layout::none, 4, false},
    };
    for (const auto& c : cases) {
        const DOZ::AWG::AWG_Model* m = DOZ::AWG::awg_model_of_id(c.id);
        ASSERT_NE(m, nullptr) << std::hex << c.id;
        EXPECT_EQ(m->layout, c.layout) << std::hex << c.id;
        EXPECT_EQ(DOZ::layout_of(c.id), c.layout) << std::hex << c.id;
        EXPECT_EQ(m->dc_screen_step, c.dc_step) << std::hex << c.id;
        EXPECT_EQ(m->dac_select_b, c.dac_b) << std::hex << c.id;
    }
    for (uint32_t id : {0u, 3u, 0x3100u, 0x3300u})
        EXPECT_EQ(DOZ::layout_of(id), Layout::none) << std::hex << id;
}

TEST(AwgModels, RowsSharingAnIdAgreeOnItsFacts) {
    for (const DOZ::AWG::AWG_Model& a : DOZ::AWG::awg_models()) {
        const DOZ::AWG::AWG_Model& first = *DOZ::AWG::awg_model_of_id(a.module_id);
        EXPECT_EQ(a.layout, first.layout) << std::hex << a.module_id;
        EXPECT_EQ(a.dc_screen_step, first.dc_screen_step) << std::hex << a.module_id;
        EXPECT_EQ(a.dac_select_b, first.dac_select_b) << std::hex << a.module_id;
    }
}

TEST(AwgModels, TheFourBitModelIsFoundByItsProductIdOnly) {
    const DOZ::AWG::AWG_Model* m = DOZ::AWG::awg_model_of_product(0x102);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->module_id, 2u);
    EXPECT_EQ(DOZ::AWG::awg_model_of_product(0x100), nullptr);
    for (const DOZ::AWG::AWG_Model& a : DOZ::AWG::awg_models())
        if (a.key.product_id == 0) {
            EXPECT_NE(a.module_id, 2u);
        }
}

}  // namespace
