/*
 * Drives the multiplexer, clock-output and LA calls, then compares the packets sent and the state
 * the simulated module ends up with. With an FPGA, selection goes through SFR 47 and the
 * whole-module control bits through SFR 43. Without one, the same calls become controller
 * commands, whose argument the simulator stores by command number. Calling clear() before a step
 * keeps earlier packets out of its comparison.
 */
#include <functional>

#include "hardware/hardware_fixture.h"

using namespace kavex_test;

class Mux_Test : public Hardware_Test {};

namespace {
Packet sfr_read(uint8_t a) { return {202, 24, a}; }
Packet sfr_write(uint8_t a, uint8_t v) { return {202, 23, a, v, 0}; }
}  // namespace

// SFR 47 holds two bits per channel, channel n at bits 2n and 2n+1. Selecting 2 everywhere gives
// binary 10101010, so the old value is not needed. Selecting for one channel reads first, to keep
// the other three fields.
TEST_F(Mux_Test, SelectWithFpga) {
    hw->module.module_mux_sel(2);
    EXPECT_EQ(sent(), (Packets{sfr_write(47, 0xAA)}));  // one write, no read
    EXPECT_EQ(sim_fpga().sfr[47], 0xAA);

    sim_fpga().sfr[47] = 0x00;
    clear();
    hw->module.module_mux_sel(1, 3);
    EXPECT_EQ(sent(), (Packets{sfr_read(47), sfr_write(47, 0x0C)}));
    EXPECT_EQ(sim_fpga().sfr[47], 0x0C);

    // Channel 5 is channel 1; the value keeps two bits.
    sim_fpga().sfr[47] = 0xFF;
    hw->module.module_mux_sel(5, 4);
    // 5 AND 3 picks channel 1 and 4 AND 3 gives 0, so just bits 2 and 3 are cleared: 0xFF becomes
    // 0xF3.
    EXPECT_EQ(sim_fpga().sfr[47], 0xF3);
}

TEST_F(Mux_Test, ControllerFormsWithoutFpga) {
    rebuild(false);
    struct Case {
        const char* name;
        std::function<void(DOZ::Module&)> act;
        Packet wire;
    };
    // The channel is folded into the command number: 11 + n for both select and reset, 41 + n for
    // LA output enable, 44 + n for LA polarity.
    const Case cases[] = {
        {"select all", [](auto& m) { m.module_mux_sel(2); }, {202, 10, 2, 0}},
        {"select channel 1", [](auto& m) { m.module_mux_sel(1, 3); }, {202, 12, 3, 0}},
        {"reset", [](auto& m) { m.module_mux_rst(true); }, {202, 20, 1, 0}},
        {"reset channel 2", [](auto& m) { m.module_mux_rst(2, true); }, {202, 13, 1, 0}},
        {"clock output enable", [](auto& m) { m.module_mux_ckoe(true); }, {202, 31, 1, 0}},
        {"MUX-DAC clock enable", [](auto& m) { m.module_muxdac_ckoe(true); }, {202, 32, 1, 0}},
        {"LA output enable", [](auto& m) { m.module_la_oe(true); }, {202, 40, 1, 0}},
        {"LA output enable channel 1", [](auto& m) { m.module_la_oe(1, true); }, {202, 42, 1, 0}},
        {"LA polarity", [](auto& m) { m.module_la_pol(false); }, {202, 43, 0, 0}},
        {"LA polarity channel 0", [](auto& m) { m.module_la_pol(0, true); }, {202, 44, 1, 0}},
        {"LA polarity channel 3", [](auto& m) { m.module_la_pol(3, true); }, {202, 47, 1, 0}},
        {"select channel 3", [](auto& m) { m.module_mux_sel(3, 1); }, {202, 14, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        c.act(hw->module);
        EXPECT_EQ(sent(), (Packets{c.wire}));
        EXPECT_EQ(sim_fpga().controller[c.wire[1]], c.wire[2]);
    }
    // Command 47 above is a controller number; the register with the same number must stay
    // untouched on this path.
    EXPECT_EQ(sim_fpga().sfr[47], 0);
}

TEST_F(Mux_Test, ControlBitsWithFpga) {
    struct Case {
        const char* name;
        std::function<void(DOZ::Module&)> act;
        uint8_t before;
        uint8_t after;
    };
    // One bit of SFR 43 per function, from bit 0 for reset up to bit 4 for LA polarity. The
    // starting values have other bits set or clear so that a write that disturbs a neighbour shows
    // up.
    const Case cases[] = {
        {"reset on", [](auto& m) { m.module_mux_rst(true); }, 0x10, 0x11},
        {"clock output enable on", [](auto& m) { m.module_mux_ckoe(true); }, 0x00, 0x02},
        {"MUX-DAC clock enable off", [](auto& m) { m.module_muxdac_ckoe(false); }, 0xFF, 0xFB},
        {"LA output enable on", [](auto& m) { m.module_la_oe(true); }, 0x01, 0x09},
        {"LA polarity on", [](auto& m) { m.module_la_pol(true); }, 0x00, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_fpga().sfr[43] = c.before;
        clear();
        c.act(hw->module);
        EXPECT_EQ(sent(), (Packets{sfr_read(43), sfr_write(43, c.after)}));
    }
    // The per-channel forms send the controller command even with an FPGA.
    clear();
    hw->module.module_la_oe(0, true);
    hw->module.module_mux_rst(1, false);
    EXPECT_EQ(sent(), (Packets{{202, 41, 1, 0}, {202, 12, 0, 0}}));
}
