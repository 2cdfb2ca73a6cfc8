// Sample codes of the literal generator: every style, window, scaling, filter, state.
// Expected codes come from the worked examples or from an independent double-precision
// computation of the formulas (python3 floats, i.e. the same IEEE operations).
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "wave_fixture.h"

using namespace DOZ;
using wave_test::Wave_Test;

namespace {
struct Code_Case {
    uint32_t index;
    uint32_t code;
};
}  // namespace

// The log shows the taps before the gain and filter_isinc holds them after it: 1.35830 is logged,
// 1.35830 * 0.6 = 0.81498 is stored. Until another record is chosen, wf points at the generator's
// own wf0.
TEST_F(Wave_Test, ConstructionDesignsSixteenTapsAndLogsThem) {
    EXPECT_EQ(g->filter_isinc.n, 16);
    EXPECT_FALSE(g->isinc_on);
    EXPECT_NEAR(g->filter_isinc.h[0], 0.81498, 0.5e-5);
    const std::string text = log_text();
    EXPECT_EQ(text.rfind("h[  0]:  +1.35830E+00\nh[  1]:  -2.27992E-01\n", 0), 0u) << text;
    EXPECT_NE(text.find("h[ 15]: "), std::string::npos);
    EXPECT_EQ(g->pns.size(), 8u);
    EXPECT_EQ(g->wf, &g->wf0);
}

// A redesign always switches the filter off, so the caller has to switch it on again. A request
// for 0 taps changes nothing, neither the switch nor the taps, and is only logged; 1 is the
// smallest count accepted.
TEST_F(Wave_Test, FilterRedesignSwitchesOffAndRefusesTooFewTaps) {
    g->isinc_on = true;
    g->filter_isinc_ini(8);
    EXPECT_FALSE(g->isinc_on);
    EXPECT_EQ(g->filter_isinc.n, 8);
    g->isinc_on = true;
    g->filter_isinc_ini(0);
    EXPECT_TRUE(g->isinc_on);
    EXPECT_EQ(g->filter_isinc.n, 8);
    EXPECT_NE(log_text().find("0 taps refused"), std::string::npos);
    g->filter_isinc_ini(1);
    ASSERT_EQ(g->filter_isinc.n, 1);
    EXPECT_NEAR(g->filter_isinc.h[0], 0.0, 1e-12);
}

// Index 8 of a 64-sample period is sin(45 degrees) = 0.7071. One unit is about 2022.4 codes around
// the middle 2048, so the code is 2048 + 1430 = 3478 = 0xD96.
TEST_F(Wave_Test, SineABWorkedExample) {
    Wave_Record& r = record(SIN_AB, 64);
    r.para_u[0] = 1;
    r.para_u[1] = 64;
    for (Code_Case c : std::vector<Code_Case>{{0, 0x800}, {8, 0xD96}, {16, 0xFE6}, {32, 0x800}, {48, 0x01A}})
        EXPECT_EQ(g->fc(c.index), c.code) << "index " << c.index;
}

TEST_F(Wave_Test, DataWindowAndMasks) {
    // The arguments are style code, data length and delay, so the window covers indices 10 to 109;
    // 9 and 110 lie just outside and give the idle code 0x800.
    Wave_Record& r = record(CONSTANT, 100, 10);
    r.para_u[0] = 0x1234;
    EXPECT_EQ(g->fc(9), 0x800u);
    EXPECT_EQ(g->fc(110), 0x800u);
    EXPECT_EQ(g->fc(10), 0x234u);
    EXPECT_EQ(g->fc(109), 0x234u);
    g->function_mask = 0xF00;
    EXPECT_EQ(g->fc(10), 0x200u);
    EXPECT_EQ(g->fc(0), 0x800u);  // the idle code goes through the mask as well
    // Both masks contain bit 0x800, which is why the idle code comes through unchanged.
    g->function_mask = 0xF0F;
    EXPECT_EQ(g->fc(0), 0x800u);
}

// These styles skip the scaling: the integer result is cut to its low 12 bits, so a ramp falls
// from 4095 to 0.
TEST_F(Wave_Test, DirectStyles) {
    Wave_Record& r = record(RAMP, 10000);
    r.para_u[0] = r.para_u[1] = 1;
    EXPECT_EQ(g->fc(4095), 0xFFFu);
    EXPECT_EQ(g->fc(4096), 0u);
    EXPECT_EQ(g->fc(5000), 5000u & 0xFFF);
    r.para_u[0] = 0x80000000u;  // the product wraps modulo 2^32
    r.para_u[1] = 3;
    // 0x80000000 * 3 wraps to 0x80000000, and a third of that is 0x2AAAAAAA, code 0xAAA. A 64-bit
    // product would give 0x80000000 and code 0 instead.
    EXPECT_EQ(g->fc(3), (0x80000000u * 3u / 3u) & 0xFFF);

    // r still refers to the record that record() sets up again, so its parameters can be changed
    // without fetching a new reference.
    record(PULSE, 40);
    r.para_u = {10, 0, 5, 0, 1, 1, 1, 1};
    r.para_d[0] = 1.0;
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(g->fc(i), (i >= 10 && i < 15) ? 4095u : 0u) << i;
    r.para_u = {2, 4, 1, 4, 1, 1, 1, 1};  // edges: 4095 * k/4 truncated
    // The parameters are start 2, rise 4, top 1, fall 4. Index 3 is step 1 of the rise, 4095 / 4 =
    // 1023.75; the fall begins at 7, so index 8 has 3/4 left, 3071.25. Both are truncated.
    EXPECT_EQ(g->fc(3), 1023u);
    EXPECT_EQ(g->fc(6), 4095u);
    EXPECT_EQ(g->fc(8), 3071u);

    record(DC_SCREEN, 1000);
    // The step depends on the module id, so index 100 gives 12, 6, 25 and 25.
    for (auto [id, step] : std::vector<std::pair<uint32_t, uint32_t>>{{0x1400, 8}, {0x1800, 16}, {0x1000, 4}, {2, 4}}) {
        module.id = id;
        EXPECT_EQ(g->fc(100), 100 / step) << std::hex << id;
    }
}

TEST_F(Wave_Test, UserDataAndUserTable) {
    module.user_data[1] = {0x111, 0x1222, 0x333};
    Wave_Record& r = record(USER_DEFINED, 10);
    r.channel = 1;
    // Stored words are cut to 12 bits, 0x1222 to 0x222. Past the end of the data, or for a channel
    // without data, the code is 0 and not the idle 0x800.
    EXPECT_EQ(g->fc(1), 0x222u);
    EXPECT_EQ(g->fc(3), 0u);  // beyond the channel's data
    r.channel = 0;
    EXPECT_EQ(g->fc(1), 0u);
    r.channel = 7;  // no such channel
    EXPECT_EQ(g->fc(1), 0u);

    record(USER_DATA_TABLE, 10);
    EXPECT_EQ(g->fc(0), 0u);
    g->user_table.load({0xABC, 0xDEF});
    EXPECT_EQ(g->fc(1), 0xDEFu);
    EXPECT_EQ(g->fc(2), 0u);
}

TEST_F(Wave_Test, ScalingRoundsHalfUpAndWraps) {
    record(0, 100);  // no formula: the value is the index
    EXPECT_EQ(g->fc(1), 0xFE6u);
    // 2 scales to about 6093, and dropping 4096 leaves 1997 = 0x7CD: values beyond full scale
    // wrap, they are not clamped.
    EXPECT_EQ(g->fc(2), 0x7CDu);
    EXPECT_EQ(g->scaling(1.0), 4070u);
    EXPECT_EQ(g->scaling(0.0), 2048u);
    EXPECT_EQ(g->scaling(-1.0), 26u);
    // Below zero: half up on the signed value, then the low bits.
    g->scaling_factor = 1.0;
    g->full_scale = 2;
    // With these settings v = (-1.75 + 1) * 2 = -1.5, and half up takes it to -1; the -1.6 below
    // goes to -2. Truncation towards zero would give -1 for both.
    EXPECT_EQ(g->scaling(-1.75), static_cast<uint32_t>(-1));  // v = -1.5
    EXPECT_EQ(g->scaling(-1.8), static_cast<uint32_t>(-2));   // v = -1.6
    // NaN and infinity have no integer value and are replaced by the idle code; a huge but finite
    // number still goes through the wrap.
    EXPECT_EQ(g->scaling(std::numeric_limits<double>::quiet_NaN()), 0x800u);
    EXPECT_EQ(g->scaling(std::numeric_limits<double>::infinity()), 0x800u);
    EXPECT_EQ(g->scaling(1e300) & 0xFFF, 0u);
}

TEST_F(Wave_Test, ScaledStylesMatchIndependentValues) {
    struct Case {
        const char* what;
        uint32_t code;
        std::array<uint32_t, 8> u;
        std::array<double, 8> d;
        uint32_t index;
        uint32_t expect;
    };
    const std::array<uint32_t, 8> u1 = {1, 1, 1, 1, 1, 1, 1, 1};
    const std::array<double, 8> d1 = {1, 1, 1, 1, 1, 1, 1, 1};
    const Case cases[] = {
        {"phased 90 deg", SIN_AB_PHASED, {1, 8, 1, 1, 1, 1, 1, 1}, {90, 1, 1, 1, 1, 1, 1, 1}, 1, 0xD96},
        {"hop i=1", FREQ_HOP, {2, 1, 1, 1, 1, 1, 1, 1}, d1, 1, 0xFE6},
        {"hop i=20", FREQ_HOP, {2, 1, 1, 1, 1, 1, 1, 1}, d1, 20, 0x800},
        {"hop i=22", FREQ_HOP, {2, 1, 1, 1, 1, 1, 1, 1}, d1, 22, 0x58F},
        {"hop i=43", FREQ_HOP, {2, 1, 1, 1, 1, 1, 1, 1}, d1, 43, 0x01A},
        {"sinc centre", SINC, u1, {0.5, 0.25, 0.25, 1, 1, 1, 1, 1}, 32, 0x9FA},
        {"sinc n=1", SINC, u1, {1.0, 0.0, 0.25, 1, 1, 1, 1, 1}, 33, 0xD07},
        {"sinc n=-3", SINC, u1, {1.0, 0.0, 0.25, 1, 1, 1, 1, 1}, 29, 0x653},
        {"sinc below range", SINC, u1, {0.0, 2.0, 0.25, 1, 1, 1, 1, 1}, 32, 0x833},
        {"pch before T1", CHIRP_PCH, {10, 20, 1, 1, 1, 1, 1, 1}, {0.01, 0.05, 1, 1, 1, 1, 1, 1}, 5, 0x07D},
        {"pch ramp", CHIRP_PCH, {10, 20, 1, 1, 1, 1, 1, 1}, {0.01, 0.05, 1, 1, 1, 1, 1, 1}, 15, 0xA71},
        {"pch end of ramp", CHIRP_PCH, {10, 20, 1, 1, 1, 1, 1, 1}, {0.01, 0.05, 1, 1, 1, 1, 1, 1}, 30, 0xFE6},
        {"pch after", CHIRP_PCH, {10, 20, 1, 1, 1, 1, 1, 1}, {0.01, 0.05, 1, 1, 1, 1, 1, 1}, 31, 0xF83},
        {"pch T2=0", CHIRP_PCH, {10, 0, 1, 1, 1, 1, 1, 1}, {0.01, 0.05, 1, 1, 1, 1, 1, 1}, 31, 0x9A2},
        {"pct ramp", CHIRP_PCT, {10, 20, 1, 1, 1, 1, 1, 1}, {0.01, 0.05, 1, 1, 1, 1, 1, 1}, 15, 0x46A},
        {"pct after", CHIRP_PCT, {10, 20, 1, 1, 1, 1, 1, 1}, {0.01, 0.05, 1, 1, 1, 1, 1, 1}, 50, 0xA71},
        {"pct T2=0", CHIRP_PCT, {10, 0, 1, 1, 1, 1, 1, 1}, {0.01, 0.05, 1, 1, 1, 1, 1, 1}, 50, 0x166},
        // Divisions by zero give the idle code.
        {"sin a/b b=0", SIN_AB, {1, 0, 1, 1, 1, 1, 1, 1}, d1, 3, 0x800},
        {"phased b=0", SIN_AB_PHASED, {1, 0, 1, 1, 1, 1, 1, 1}, d1, 3, 0x800},
        {"two tone d=0", TWO_TONE, {1, 8, 1, 0, 1, 1, 1, 1}, d1, 0, 0x800},
        {"hop D=0", FREQ_HOP, {0, 1, 1, 1, 1, 1, 1, 1}, d1, 3, 0x800},
        {"sinc x=0", SINC, u1, {1.0, 0.0, 0.0, 1, 1, 1, 1, 1}, 3, 0x800},
        {"sinc x=0 centre", SINC, u1, {0.5, 0.25, 0.0, 1, 1, 1, 1, 1}, 32, 0x9FA},
    };
    // All cases use a window of 64 samples without delay, so each index lies inside it and 0x800
    // can only come from the formula. At the sinc's centre, index 32, a zero width does no harm:
    // the code is the same 0x9FA as with 0.25.
    for (const Case& c : cases) {
        Wave_Record& r = record(c.code, 64);
        r.para_u = c.u;
        r.para_d = c.d;
        EXPECT_EQ(g->fc(c.index), c.expect) << c.what;
    }
    Wave_Record& r = record(RAMP, 64);
    // Unlike the scaled styles above, the ramp answers a zero divisor with 0 rather than with the
    // idle code.
    r.para_u[1] = 0;
    EXPECT_EQ(g->fc(5), 0u);
}

// New parameters take effect only when index 0 is generated; a caller that starts at another index
// still gets the old ratios.
TEST_F(Wave_Test, TwoToneLatchesItsRatiosAtIndexZero) {
    Wave_Record& r = record(TWO_TONE, 64);
    r.para_u = {1, 8, 1, 16, 1, 1, 1, 1};
    EXPECT_EQ(g->fc(2), 0x470u);  // ratios still the defaults 31/64 and 28/64
    g->fc(0);
    EXPECT_EQ(g->div_b, 8u);
    // With 1/8 and 1/16, index 2 is the mean of sin(90 degrees) and sin(45 degrees), 0.8536, and
    // 2048 + 0.8536 * 2022.4 is 3774 = 0xEBE.
    EXPECT_EQ(g->fc(2), 0xEBEu);
}

TEST_F(Wave_Test, NToneSumsTheGridRows) {
    record(N_TONE, 64);
    EXPECT_EQ(g->fc(5), 0x800u);  // no rows
    g->para_grid_ini(2, 3);
    g->para_grid_assign_member(0, 0, 1e8);
    g->para_grid_assign_member(0, 1, -6.0);
    g->para_grid_assign_member(0, 2, 0.25);
    g->para_grid_assign_member(1, 0, 2.5e8);  // gain and phase never assigned: 0.0
    g->para_grid_assign_member(2, 0, 1.0);    // outside the grid: ignored
    g->para_grid_assign_member(0, 3, 1.0);
    EXPECT_EQ(g->fc(3), 0xFEAu);
    // A grid without rows is stored as 0 by 0, so the requested 3 columns are dropped as well.
    g->para_grid_ini(0, 3);
    EXPECT_EQ(g->para_grid_rows, 0u);
    EXPECT_EQ(g->para_grid_cols, 0u);
    EXPECT_EQ(g->fc(3), 0x800u);
}

TEST_F(Wave_Test, WindowFunctions) {
    struct Case {
        uint32_t window;
        std::array<uint32_t, 4> codes;
    };
    const Case cases[] = {{1, {0x800, 0xAB0, 0x800, 0x550}},
                          {2, {0x800, 0xBF3, 0x800, 0x40D}},
                          {3, {0x800, 0xC44, 0x800, 0x3BC}},
                          {7, {0x800, 0xFE6, 0x800, 0x01A}}};
    // One period in four samples gives 0, 1, 0, -1. Indices 0 and 2 are therefore idle under any
    // weighting, and index 1 shows the window's weight: 0.34, 0.5, 0.54 and 1 for the windows 1,
    // 2, 3 and 7.
    Wave_Record& r = record(SIN_AB, 4);
    r.para_u[0] = 1;
    r.para_u[1] = 4;
    g->window_length = 4;
    for (const Case& c : cases) {
        g->window = c.window;
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g->fc(i), c.codes[i]) << "window " << c.window << " i " << i;
    }
}

TEST_F(Wave_Test, PnsStyleFollowsItsGeneratorAndLogsTheSetUp) {
    Wave_Record& r = record(PNS, 64);
    r.para_u = {3, 0, 1, 1, 1, 1, 1, 1};
    r.para_d = {0.1, 0.1, 1.0, 1, 1, 1, 1, 1};
    // The parameters reach the channel's sequence generator through ini(), which also logs them;
    // here a seed parameter of 0 leads to pns.seed 5.
    g->ini();
    const uint32_t expect[] = {0xFE6, 0xFBE, 0x01A, 0x042};  // levels 1.0, 0.98, -1.0, -0.98
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g->fc(i), expect[i]) << i;
    const std::string text = log_text();
    EXPECT_NE(text.find("Channel :A\nOrder   :3\nSeed    :0\nTr      :0.1\nTf      :0.1\nTo      :1\n"
                        "V (FS)  :1\npns.ck:   1\npns.seed: 5\n"),
              std::string::npos)
        << text;
    r.channel = 9;  // no generator for this channel
    g->ini();
    EXPECT_EQ(g->fc(5), 0x800u);
}

TEST_F(Wave_Test, PnsWordBuildsOneGeneratorPerRow) {
    record(PNS_WORD, 64);
    EXPECT_EQ(g->fc(0), 0u);  // empty grid
    g->para_grid_ini(2, 3);
    // Column 0 names the output bit and column 1 the order. Row 0 never gets a bit, so the grid's
    // 0.0 makes it bit 0.
    g->para_grid_assign_member(0, 1, 3);  // bit 0: order 3, default mask
    g->para_grid_assign_member(1, 0, 3);  // bit 3: the same sequence
    g->para_grid_assign_member(1, 1, 3);
    // The flag makes the next fc() build the generators from the grid and then clear it; grid
    // changes made after the first sample need it set again.
    g->pns_word_reinit = true;
    // Both rows run the same sequence, so bits 0 and 3 switch together and the word is 9 or 0.
    // Order 3 repeats after 2^3 - 1 = 7 samples: index 7 equals index 0.
    const uint32_t expect[] = {9, 0, 0, 9, 9, 9, 0, 9, 0, 0};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(g->fc(i), expect[i]) << i;
    EXPECT_FALSE(g->pns_word_reinit);
    EXPECT_EQ(g->pns.size(), 8u);  // the set never shrinks below 8
}

TEST_F(Wave_Test, FilterUsesEarlierSamplesPeriodically) {
    // Pure delays through the filter: the code of index i is the unfiltered code of
    // index i - j taken modulo the data length.
    Wave_Record& r = record(SIN_AB, 20);
    r.para_u[0] = 3;
    r.para_u[1] = 20;
    std::vector<uint32_t> plain;
    for (uint32_t i = 0; i < 20; ++i) plain.push_back(g->fc(i));
    g->isinc_on = true;
    for (int32_t j : {0, 1, 5, 15}) {
        g->filter_isinc.ini(16);
        // ini() leaves h[0] = 1, which has to be cleared before h[j] is set; the other way round
        // would erase the tap for j = 0.
        g->filter_isinc.h[0] = 0.0;
        g->filter_isinc.h[static_cast<size_t>(j)] = 1.0;
        // Adding 20 keeps the difference from going below zero: for i = 0 and j = 5 the source is
        // sample 15.
        for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(g->fc(i), plain[(i + 20 - j) % 20]) << "j " << j << " i " << i;
    }
    // A window shorter than the filter still wraps inside the window.
    record(SIN_AB, 4);
    r.para_u[1] = 4;
    r.para_u[0] = 1;
    g->isinc_on = false;
    plain.clear();
    for (uint32_t i = 0; i < 4; ++i) plain.push_back(g->fc(i));
    g->isinc_on = true;
    g->filter_isinc.ini(16);
    g->filter_isinc.h[0] = 0.0;
    g->filter_isinc.h[14] = 1.0;
    // 16 is a multiple of the length 4 and larger than the delay 14, so index 0 takes sample 2
    // after wrapping several times.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g->fc(i), plain[(i + 16 - 14) % 4]) << i;
}

TEST_F(Wave_Test, StyleRecords) {
    EXPECT_EQ(g->style_name(256), "User Defined");
    EXPECT_EQ(g->para_n(256), 0u);
    EXPECT_EQ(g->para_n(100), 6u);
    EXPECT_EQ(g->para_width(100, 5), 35u);
    // Index 6 is past the six parameters of style 100, so the width is 0.
    EXPECT_EQ(g->para_width(100, 6), 0u);
    EXPECT_EQ(g->para_width(32, 2), 55u);
    EXPECT_EQ(g->para_width(21, 0), 45u);
    // A code without a style and a code far beyond the table give the same answer, so callers need
    // no range check of their own.
    for (uint32_t code : {0u, 102u, 201u, 255u, 511u, 512u, 100000u}) EXPECT_EQ(g->style_name(code), "Unknown") << code;
    EXPECT_EQ(g->para_n(600), 0u);
    EXPECT_EQ(g->styles[22].para_name[3], "T2 (n) (Int)");
    const WF_style& tones = g->styles[4];
    EXPECT_EQ(tones.flags, WF_style::need_list);
    for (uint8_t t : tones.para_type) EXPECT_EQ(t, static_cast<uint8_t>(Waveform_Parameter_Type::u));
    EXPECT_EQ(g->styles[5].para_type[2], static_cast<uint8_t>(Waveform_Parameter_Type::d));
    EXPECT_EQ(g->styles[101].para_type[0], static_cast<uint8_t>(Waveform_Parameter_Type::h));
    // Runs over the whole table, so a new style that needs doubles must also be added to this
    // list.
    for (uint32_t code = 0; code < style_count; ++code) {
        const bool dbl = code == 1 || code == 21 || code == 22 || code == 32;
        EXPECT_EQ((g->styles[code].flags & WF_style::need_double) != 0, dbl) << code;
    }
}
