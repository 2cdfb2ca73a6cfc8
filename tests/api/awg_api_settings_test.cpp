// AWG_API's generator settings, style and parameter accessors and hardware
// controls on the simulated bus.
#include <gtest/gtest.h>

#include <string>

#include "api/awg_api_fixture.h"

namespace kavex_test {
namespace {

class AWG_Api_Settings_Test : public AWG_Api_Test {};

// A width of x bits gives a full scale of 1 shifted left by x - 1: 12 gives 0x800 and 32 gives
// 0x80000000. Only 1 to 32 are accepted.
TEST_F(AWG_Api_Settings_Test, FullScaleTakesOnlyShiftCountsOfAThirtyTwoBitWord) {
    open(2, 0, false);
    auto& a = *api;
    // The order matters: the cases share one object, and 0, -3 and 33 expect the value that 32
    // left behind.
    const struct {
        int16_t x;
        uint32_t full_scale;  // afterwards
        int16_t bits;
    } cases[] = {{12, 0x800, 12}, {14, 0x2000, 14}, {1, 1, 1}, {32, 0x80000000u, 32},
                 {0, 0x80000000u, 32}, {-3, 0x80000000u, 32}, {33, 0x80000000u, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        a.set_wv_full_scale(c.x);
        EXPECT_EQ(native().wave.full_scale, c.full_scale);
        EXPECT_EQ(a.get_wv_full_scale(), c.bits);
    }
    const std::string log = function_log();
    EXPECT_NE(log.find("Full Scale -> 800\nFull Scale -> 2000\nFull Scale -> 1\nFull Scale -> 80000000\n"),
              std::string::npos);
    EXPECT_EQ(log.find("Full Scale -> 80000000\nFull Scale"), std::string::npos);  // ignored ones log nothing
}

// The setters run in the order of the expected log text, which is searched as one unbroken string.
// Reordering them, or logging something in between, makes the test fail. The filter is switched on
// and then off so that both lines appear.
TEST_F(AWG_Api_Settings_Test, GeneratorSettingsAndTheirLogLines) {
    open(2, 0, false);
    auto& a = *api;
    a.set_wv_scaling_factor(0.5);
    a.set_isinc_on(true);
    a.set_isinc_on(false);
    a.set_window(2);
    a.set_isinc_scaling_factor(0.75);
    a.set_isinc_freq_scaling_factor(1.5);
    EXPECT_EQ(a.get_wv_scaling_factor(), 0.5);
    EXPECT_FALSE(a.get_isinc_on());
    EXPECT_EQ(a.get_window(), 2);
    EXPECT_EQ(a.get_isinc_scaling_factor(), 0.75);
    EXPECT_EQ(a.get_isinc_freq_scaling_factor(), 1.5);
    EXPECT_NE(function_log().find("Scaling FActor -> 0.5\nInverse SINC Filter: ON\nInverse SINC Filter: OFF\n"
                                  "Window Select 2\nG_isinc -> 0.75\nF_isinc -> 1.5\n"),
              std::string::npos);
}

TEST_F(AWG_Api_Settings_Test, StyleAccessorsFollowTheCurrentCode) {
    open(2, 0, false);
    auto& a = *api;
    a.set_code(5);  // "Sine A/B phased"
    EXPECT_EQ(a.style(), "Sine A/B phased");
    EXPECT_EQ(a.para_n(), 3u);
    EXPECT_EQ(a.para_name(2), "Ini Phase (Deg) (Dec)");
    EXPECT_EQ(a.waveform_parameter_type(0), 2);  // h
    EXPECT_EQ(a.waveform_parameter_type(2), 1);  // d
    EXPECT_EQ(a.para_width(1), 35u);
    EXPECT_FALSE(a.get_need_double());  // as the style table sets it
    a.set_code(4);
    EXPECT_TRUE(a.get_need_list());
    EXPECT_EQ(a.para_width(0), 85u);
    a.set_code(32);
    EXPECT_TRUE(a.get_need_double());
    EXPECT_FALSE(a.get_need_list());
    // Beyond the style's parameters, and codes without a style.
    for (int32_t code : {32, 202, 600, -1}) {
        SCOPED_TRACE(code);
        // Writes the code straight into the record, so the accessors have to cope with a code that
        // did not pass through set_code.
        native().wave.wf->code = code;
        EXPECT_EQ(a.para_name(7), "");
        EXPECT_EQ(a.para_name(-1), "");
        EXPECT_EQ(a.waveform_parameter_type(9), 0);
    }
    // The loop ends with code -1 still in the record, and these checks rely on that.
    EXPECT_EQ(a.style(), "Unknown");
    EXPECT_EQ(a.para_n(), 0u);
    EXPECT_FALSE(a.get_need_list());
}

TEST_F(AWG_Api_Settings_Test, ParametersOutsideTheRecordsCountsAreIgnored) {
    open(2, 0, false);
    auto& a = *api;
    DOZ::WF& r = *native().wave.wf;
    // The record now counts 10 u parameters and 2 d parameters. An index must be below both its
    // count and the 8 stored entries.
    r.ini(10, 2);  // counts may exceed the 8 stored entries
    a.set_para_d(1, 4.5);
    a.set_para_d(3, 2.5);
    EXPECT_EQ(a.get_para_d(1), 4.5);
    // Entry 3 exists in storage but lies beyond the count of 2, so the setter leaves its 1.0 alone
    // and the getter answers 0.0 instead of the stored value.
    EXPECT_EQ(r.para_d[3], 1.0);
    EXPECT_EQ(a.get_para_d(3), 0.0);
    a.set_para_u(7, 0x123456789ull);
    EXPECT_EQ(a.get_para_u(7), 0x23456789u);  // low 32 bits
    // Index 8 is within the count of 10 but past the last stored entry, 7.
    a.set_para_u(8, 5);
    a.set_para_u(-1, 5);
    EXPECT_EQ(a.get_para_u(8), 0u);
    EXPECT_EQ(a.get_para_u(-1), 0u);
    // Row 1, column 2 is the last cell of a 2 by 3 grid; at() would throw if the grid were
    // smaller.
    a.para_grid_ini(2, 3);
    a.para_grid_assign(1, 2, 7.5);
    EXPECT_EQ(native().wave.para_grid.at(1).at(2), 7.5);

    // Below the delay the generator gives the idle code.
    a.set_code(101);
    // With a delay of 10, address 9 is the last idle one and address 10 the first to give the
    // constant 0x123.
    a.set_para_u(0, 0x123);
    a.set_delay(10);
    EXPECT_EQ(a.memory_data(9), 0x800u);
    EXPECT_EQ(a.memory_data(10), 0x123u);
}

TEST_F(AWG_Api_Settings_Test, HardwareControlsReachTheModule) {
    open(5, 0, true);  // AWG_680
    auto& a = *api;
    a.set_avc_a(0x1234);
    a.set_avc_b(0x22);
    a.set_dctl_a(0x33);
    a.set_dctl_b(0x44);
    a.set_awg680_ladcc(0x55);
    a.set_awg680_ladctl(0x66);
    EXPECT_EQ(sim_fpga().avc[0], 0x1234);
    EXPECT_EQ(sim_fpga().avc[1], 0x22);
    EXPECT_EQ(sim_fpga().dctl[0], 0x33);
    EXPECT_EQ(sim_fpga().dctl[1], 0x44);
    EXPECT_EQ(sim_fpga().ladcc, 0x55);
    EXPECT_EQ(sim_fpga().ladctl, 0x66);
    a.set_rz_a(true);
    a.set_rz_b(true);
    // Clearing A after setting both must leave B alone: of the two bits in 0xC0 only 0x80 remains.
    a.set_rz_a(false);
    EXPECT_EQ(sim_fpga().sfr[46] & 0xC0, 0x80);
    // 6 is binary 110, and the two low bits checked here are 10, that is 2.
    a.set_dac_sel(6);
    EXPECT_EQ(sim_fpga().sfr[46] & 3, 2);
}

}  // namespace
}  // namespace kavex_test
