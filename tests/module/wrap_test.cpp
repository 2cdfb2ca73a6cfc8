// Samples that wrap: the generator keeps the low 12 bits of a value past
// full scale; the module interface counts such samples and says where the
// first one is, and the generator's picture flags each of them. Counting
// changes nothing a download then plays.
#include <gtest/gtest.h>

#include <kavex/awg_api.h>
#include <kavex/sim.h>

#include "module/module_fixture.h"

using namespace kavex_test;

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

std::unique_ptr<DOZ::Driver::Module> model(uint32_t module_id, const Values& v) {
    std::unique_ptr<DOZ::Driver::Module> m = DOZ::preview_module(module_id);
    EXPECT_TRUE(m);
    const DOZ::Outcome o = m->set_many(v);
    // A table alone has no module to send its clock to.
    EXPECT_TRUE(o.ok() || o.code == DOZ::Outcome_Code::not_open) << o.message;
    return m;
}

TEST(Wrapped_Samples_Test, CountAndFirstAddressPerStyle) {
    struct {
        const char* name;
        uint32_t module_id;
        Values values;
        uint64_t count, first, total;
    } cases[] = {
        // sinc(n * 0.05) * 0.5 - 1 with n = i - 2048 goes below -1/0.9875, so
        // (s * 0.9875 + 1) * 2048 rounds below 0 there: counted by a script
        // of the formula of the sinc style and the scaling (Python's math).
        {"sinc past full scale", 0x1000,
         {{"code", "sinc"}, {"sinc.amp", "0.5"}, {"sinc.x_scaling_factor", "0.05"}, {"data_length", "4096"}}, 76, 1932,
         4096},
        // The delay moves the addresses, not the count.
        {"sinc after a delay", 0x1000,
         {{"code", "sinc"}, {"sinc.amp", "0.5"}, {"sinc.x_scaling_factor", "0.05"}, {"data_length", "4096"},
          {"delay", "10"}},
         76, 1942, 4106},
        {"the default sine", 0x1000, {}, 0, 0, 1024},
        // At a scaling factor of 1 a sine's peak, s = 1, is (1 + 1) * 2048 =
        // 4096: 4 periods over 1024 samples put one peak on every 256th
        // sample from sample 64 on.
        {"a full-scale sine", 0x1000, {{"code", "sine"}, {"scaling_factor", "1"}, {"data_length", "4096"}}, 16, 64,
         4096},
        // A ramp with A = B = 1 plays i AND 0xFFF: from sample 4096 on it wraps.
        {"a long ramp", 0x1000, {{"code", "ramp"}, {"data_length", "5000"}}, 904, 4096, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<DOZ::Driver::Module> m = model(c.module_id, c.values);
        const DOZ::Wrapped_Samples w = m->wrapped_samples();
        EXPECT_EQ(w.count, c.count);
        EXPECT_EQ(w.total, c.total);
        if (c.count) {
            EXPECT_EQ(w.first, c.first);
        }
        // The picture flags the same samples.
        const DOZ::Memory_Picture p = m->generator_picture();
        EXPECT_EQ(p.wraps.count, c.count);
        EXPECT_EQ(p.wraps.first, w.first);
        EXPECT_EQ(static_cast<uint64_t>(std::count(p.wrapped.begin(), p.wrapped.end(), true)), c.count);
        if (c.count) {
            ASSERT_EQ(p.wrapped.size(), p.codes.size());
            EXPECT_TRUE(p.wrapped[c.first]);
            EXPECT_FALSE(p.wrapped[c.first - 1]);
        } else {
            EXPECT_TRUE(p.wrapped.empty());
        }
    }
    // A constant past 12 bits (the table refuses one; the API stores it):
    // 0x1234 plays 0x234 at every sample of the data.
    const std::unique_ptr<DOZ::Driver::Module> m = model(0x1000, {{"code", "constant"}, {"data_length", "8"}, {"delay", "4"}});
    static_cast<DOZ::AWG::AWG_API&>(m->api()).set_para_u(0, 0x1234);
    const DOZ::Memory_Picture p = m->generator_picture();
    EXPECT_EQ(p.codes, (std::vector<uint16_t>{0x800, 0x800, 0x800, 0x800, 0x234, 0x234, 0x234, 0x234, 0x234, 0x234, 0x234,
                                              0x234}));
    EXPECT_EQ(p.wrapped, (std::vector<bool>{false, false, false, false, true, true, true, true, true, true, true, true}));
    const DOZ::Wrapped_Samples w = m->wrapped_samples();
    EXPECT_EQ(w.count, 8u);
    EXPECT_EQ(w.first, 4u);
    // The families whose words are not 12-bit codes count none.
    EXPECT_FALSE(model(0x3300, {{"chirp2", "0xF0000000"}})->wrapped_samples().any());
}

class Wrap_Module_Test : public Module_Test {};

// The WM table: (n / B) * A of a ramp passes 4095 with A = 3, B = 2 at n =
// 2732 (2732 / 2 * 3 = 4098); the sine stays within 0..4044.
TEST_F(Wrap_Module_Test, WmRamp) {
    const std::unique_ptr<DOZ::Driver::Module> m = open(5, DOZ::Open_Kind::configure);
    EXPECT_FALSE(m->wrapped_samples().any());
    ASSERT_TRUE(m->set_many({{"style", "ramp"}, {"freq_a", "3"}, {"freq_b", "2"}}).ok());
    const DOZ::Wrapped_Samples w = m->wrapped_samples();
    EXPECT_EQ(w.count, 4096u - 2732u);
    EXPECT_EQ(w.first, 2732u);
    EXPECT_EQ(w.total, 4096u);
    const DOZ::Memory_Picture p = m->generator_picture();
    ASSERT_EQ(p.wrapped.size(), 4096u);
    EXPECT_FALSE(p.wrapped[2731]);
    EXPECT_TRUE(p.wrapped[2732]);
    EXPECT_EQ(p.codes[2732], 4098 & 0xFFF);
}

// The count runs the generator over the record as a download starts it; a
// download after it writes what a download without it writes (the stateful
// styles included), and the function log holds nothing of the count.
TEST_F(Wrap_Module_Test, CountingChangesNothingTheDownloadPlays) {
    for (const char* style : {"pns", "two_tone", "sinc"}) {
        SCOPED_TRACE(style);
        std::string without;
        for (const bool count : {false, true}) {
            fresh();
            const std::unique_ptr<DOZ::Driver::Module> m = open(1, DOZ::Open_Kind::configure);
            ASSERT_TRUE(m->set_many({{"code", style}, {"data_length", "0x1000"}}).ok());
            if (count) {
                const std::string log_before = read_file(dir / "AWG620_SN001_function.log");
                m->wrapped_samples();
                EXPECT_EQ(read_file(dir / "AWG620_SN001_function.log"), log_before);
            }
            ASSERT_TRUE(m->download().ok()) << m->outcome().message;
            if (!count) without = state();
        }
        EXPECT_EQ(changed(without, state()), "");
    }
}

}  // namespace
