/*
 * Checks the packets and the simulated state produced by Module_Specific and Clock_Module. The DST
 * and RZ calls change bits in FPGA registers by one read followed by one or two writes, and send
 * nothing without an FPGA. The DAC and clock calls only write, and Clock_Module needs assign_usb
 * before it can send.
 */
#include <functional>

#include "hardware/hardware_fixture.h"

using namespace kavex_test;

class Specific_Test : public Hardware_Test {};

namespace {
Packet sfr_read(uint8_t a) { return {202, 24, a}; }
Packet sfr_write(uint8_t a, uint8_t v) { return {202, 23, a, v, 0}; }
}  // namespace

TEST_F(Specific_Test, DstRegisters) {
    struct Case {
        const char* name;
        std::function<void(DOZ::Module_Specific&)> act;
        uint8_t address;
        uint8_t before;
        Packets writes;  // after the one read
    };
    // The before value shows which bits must survive. Sync and reset use bit 0 for A and bit 1 for
    // B; RZ uses bit 6 for channel 0 and bit 7 for channel 1. A pulse sets its bits and then
    // clears them even if they were set before: in the sync B row 0x03 ends as 0x01.
    const Case cases[] = {
        {"sync pulse", [](auto& s) { s.DST_sync(); }, 44, 0x80, {sfr_write(44, 0x83), sfr_write(44, 0x80)}},
        {"sync pulse A", [](auto& s) { s.DST_sync_A(); }, 44, 0x02, {sfr_write(44, 0x03), sfr_write(44, 0x02)}},
        {"sync pulse B", [](auto& s) { s.DST_sync_B(); }, 44, 0x03, {sfr_write(44, 0x03), sfr_write(44, 0x01)}},
        {"sync level on", [](auto& s) { s.DST_sync(true); }, 44, 0x00, {sfr_write(44, 0x03)}},
        {"reset both", [](auto& s) { s.DST_set_reset(true); }, 43, 0x40, {sfr_write(43, 0x43)}},
        {"reset B off", [](auto& s) { s.DST_set_reset_B(false); }, 43, 0x03, {sfr_write(43, 0x01)}},
        {"reset A on", [](auto& s) { s.DST_set_reset_A(true); }, 43, 0x00, {sfr_write(43, 0x01)}},
        {"I/Q A", [](auto& s) { s.DST_set_IQ_A(true); }, 43, 0x00, {sfr_write(43, 0x04)}},
        {"I/Q B", [](auto& s) { s.DST_set_IQ_B(true); }, 43, 0x00, {sfr_write(43, 0x08)}},
        {"modsel A", [](auto& s) { s.DST_set_modsel_A(true); }, 43, 0x00, {sfr_write(43, 0x40)}},
        {"modsel B off", [](auto& s) { s.DST_set_modsel_B(false); }, 43, 0xFF, {sfr_write(43, 0x7F)}},
        {"RZ channel 1", [](auto& s) { s.RZ(1, true); }, 46, 0x01, {sfr_write(46, 0x81)}},
        {"RZ channel 0 off", [](auto& s) { s.RZ(0, false); }, 46, 0xC0, {sfr_write(46, 0x80)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put straight into the simulator, so it costs no packet.
        sim_fpga().sfr[c.address] = c.before;
        clear();
        c.act(hw->specific);
        Packets wire = {sfr_read(c.address)};
        wire.insert(wire.end(), c.writes.begin(), c.writes.end());
        EXPECT_EQ(sent(), wire);
        // Byte 3 of a write packet is the value, and the last write decides what the register
        // holds.
        EXPECT_EQ(sim_fpga().sfr[c.address], c.writes.back()[3]);
    }
    clear();
    hw->specific.RZ(2, true);  // no such channel
    EXPECT_TRUE(sent().empty());
}

TEST_F(Specific_Test, DstAndRzDoNothingWithoutFpga) {
    rebuild(false);
    hw->specific.DST_sync();
    hw->specific.DST_set_reset(true);
    hw->specific.RZ(0, true);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Specific_Test, DacControls) {
    auto& s = hw->specific;
    s.AVC(1, 0x1234);
    s.DCTL(0, 0xABCD);
    // Has no channel byte and keeps 16 bits: 0x10203 goes out as 03 02, low byte first.
    s.awg680_ladcc(0x10203);
    s.awg680_ladctl(0x00FF);
    EXPECT_EQ(sent(), (Packets{{204, 1, 1, 0x34, 0x12}, {204, 2, 0, 0xCD, 0xAB}, {204, 1, 0x03, 0x02}, {204, 2, 0xFF, 0x00}}));
    EXPECT_EQ(sim_fpga().avc[1], 0x1234);
    EXPECT_EQ(sim_fpga().dctl[0], 0xABCD);
    EXPECT_EQ(sim_fpga().ladcc, 0x0203);
    EXPECT_EQ(sim_fpga().ladctl, 0x00FF);
}

TEST_F(Specific_Test, ClockModuleFrames) {
    auto& ck = hw->clock;
    EXPECT_EQ(ck.addr, 96u);
    ck.set_start(2e9);  // unbound: nothing goes out
    EXPECT_TRUE(sent().empty());

    ck.assign_usb(hw->usb);
    // Hertz become whole kHz, high byte first: 2000000000 / 1000 = 2000000 = 0x1E8480.
    ck.set_start(2000000000.0);
    ck.set_channel(5);
    // Sends nothing itself; later frames carry the new address, so these six calls give five
    // frames.
    ck.set_addr(0x61);
    ck.set_stop(1e6);
    // The fraction is cut, not rounded, so 999 Hz gives 0 kHz.
    ck.set_step(999.0);    // below one kHz
    ck.set_step(-1e6);     // negative: 0
    EXPECT_EQ(sent(), (Packets{{251, 96, 4, 0x13, 0x1E, 0x84, 0x80, 0},
                               {251, 96, 4, 0x03, 0, 0, 5, 0},
                               {251, 0x61, 4, 0x23, 0, 0x03, 0xE8, 0},
                               {251, 0x61, 4, 0x33, 0, 0, 0, 0},
                               {251, 0x61, 4, 0x33, 0, 0, 0, 0}}));
    const auto& frames = sim->state<DOZ::Sim::Sim_Clock_Module_State>().frames;
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].khz, 2000000u);
    // The selector is the high nibble of the fourth packet byte, 0x13 here.
    EXPECT_EQ(frames[0].selector, 1);
    EXPECT_EQ(frames[2].addr, 0x61);
    EXPECT_EQ(frames[2].khz, 1000u);
}

TEST_F(Specific_Test, ClockModuleCopySharesTheOpenModule) {
    hw->clock.assign_usb(hw->usb);
    hw->clock.connection->kill();  // drops the copy's reference only
    // Works through hw->usb, which must still be open after the copy let go.
    hw->module.module_trigger();
    EXPECT_TRUE(hw->usb.is_device_exist());
    EXPECT_EQ(sent(), (Packets{{123, 0}}));
    // Binding again gives a working copy.
    hw->clock.assign_usb(hw->usb);
    hw->clock.set_channel(1);
    EXPECT_EQ(sent().back(), (Packet{251, 96, 4, 0x03, 0, 0, 1, 0}));
}
