/*
 * Tests the FPGA register access of the module driver against a simulated module. Single-register
 * calls read or write the module, named setters do a read, a change and a write, and the driver
 * keeps its own shadow of the SFR and HSR banks. Bank reads fill the shadows, the map write sends
 * the SFR shadow, and the full report prints from the shadows without any traffic. Register access
 * is silent when no FPGA is present, while controller requests still go out.
 */
#include <array>
#include <functional>
#include <string>

#include "hardware/hardware_fixture.h"

using namespace kavex_test;

class Fpga_Test : public Hardware_Test {};

namespace {
// These helpers spell out the expected packets: code 24 reads an SFR, 23 writes one and 25 reads
// an HSR.
Packet sfr_read(uint8_t a) { return {202, 24, a}; }
Packet sfr_write(uint8_t a, uint8_t v) { return {202, 23, a, v, 0}; }
Packet hsr_read(uint8_t a) { return {202, 25, a}; }
const std::string RULE(80, '=');
}  // namespace

TEST_F(Fpga_Test, GatedOperationsAreSilentWithoutFpga) {
    rebuild(false);
    auto& f = hw->fpga;
    // Filled with ones so that the check below can tell an array that was cleared from one that
    // was left alone.
    std::array<uint8_t, 8> dna{1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(f.fpga_sfr_read(17), 0);
    EXPECT_EQ(f.fpga_hsr_read(6), 0);
    EXPECT_EQ(f.fpga_status(), 0);
    f.auto_trig_enable_set(true);
    f.fpga_sfr_write(17, 6);
    f.fpga_sfr_map_read();
    f.fpga_hsr_map_read();
    f.cpu_sfr_map_read();
    f.fpga_sfr_map_set();
    f.burst_mode_set(true);
    f.fpga_ck_fe_reset();
    f.fpga_dna_get(dna);
    EXPECT_FALSE(f.auto_trig_enable_get());
    EXPECT_EQ(f.auto_trig_period_get(), 0.0);
    EXPECT_EQ(f.option_get(), 0u);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(dna, (std::array<uint8_t, 8>{}));
    // The write to SFR 17 above was dropped entirely: the shadow did not take the 6 either.
    EXPECT_EQ(f.fpga_sfr_get(17), 0);
    // These are the two flags that MapSetSendsTheShadowInOnePacket finds set after a map write
    // with an FPGA.
    EXPECT_EQ(hw->usb.status_flags & 0xCu, 0u);
    // The controller requests are not gated.
    f.module_cpu_c(0x1AB);
    // The request has room for one byte, so 0x1AB is cut to 0xAB.
    EXPECT_EQ(sent(), (Packets{{202, 1, 0xAB, 0}}));
    EXPECT_EQ(sim_fpga().controller[1], 0xAB);
}

// The period is stored as a 32-bit count at 48 counts per unit, low byte first in SFR 39 to 42.
// 1000 gives 48000, or 0xBB80, so 0x80 goes to SFR 39 and 0xBB to SFR 40. The getter reads the
// four bytes back and divides.
TEST_F(Fpga_Test, AutoTriggerPeriodRoundTrip) {
    hw->fpga.auto_trig_period_set(1000.0);
    EXPECT_EQ(sent(), (Packets{sfr_write(39, 0x80), sfr_write(40, 0xBB), sfr_write(41, 0), sfr_write(42, 0)}));
    const uint8_t* s = sim_fpga().sfr;
    EXPECT_EQ((std::array<uint8_t, 4>{s[39], s[40], s[41], s[42]}), (std::array<uint8_t, 4>{0x80, 0xBB, 0, 0}));
    clear();
    EXPECT_EQ(hw->fpga.auto_trig_period_get(), 1000.0);
    EXPECT_EQ(sent(), (Packets{sfr_read(39), sfr_read(40), sfr_read(41), sfr_read(42)}));
}

// Counts are limited to the 32-bit range before being split into bytes. A negative period becomes
// 0, and 1e12, far above 2^32 counts, becomes all ones instead of wrapping.
TEST_F(Fpga_Test, AutoTriggerPeriodOutOfRangeIsClamped) {
    const struct {
        double period;
        std::array<uint8_t, 4> bytes;
    } cases[] = {
        {-5.0, {0, 0, 0, 0}},
        {1e12, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0.03, {1, 0, 0, 0}},  // 1.44 counts, truncated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        hw->fpga.auto_trig_period_set(c.period);
        const uint8_t* s = sim_fpga().sfr;
        EXPECT_EQ((std::array<uint8_t, 4>{s[39], s[40], s[41], s[42]}), c.bytes);
    }
}

// Read-modify-writes: the register as the module holds it before, the
// packets on the wire, the register after.
TEST_F(Fpga_Test, NamedRegisterSequences) {
    struct Case {
        const char* name;
        uint8_t address;
        uint8_t before;
        std::function<void(DOZ::Module_FPGA&)> act;
        Packets wire;
        uint8_t after;
    };
    // The starting values carry bits outside the field under test, so a lost neighbour would show.
    // A reset pulse takes one read and two writes, the second putting back the value that was
    // read. The sync phase keeps two bits, at bits 4 and 5, so 7 becomes 3 and yields 0x30; the
    // sync delay keeps three, so 0xF into 0xF0 yields 0xF7. Timing control bits map directly to
    // SFR 34, and bit 8 causes no traffic at all.
    const Case cases[] = {
        {"burst mode on", 10, 0x81, [](auto& f) { f.burst_mode_set(true); }, {sfr_read(10), sfr_write(10, 0x85)}, 0x85},
        {"burst mode off", 10, 0xFF, [](auto& f) { f.burst_mode_set(false); }, {sfr_read(10), sfr_write(10, 0xFB)}, 0xFB},
        {"auto trigger enable", 17, 0x04, [](auto& f) { f.auto_trig_enable_set(true); }, {sfr_read(17), sfr_write(17, 0x06)}, 0x06},
        {"guard page off", 17, 0x07, [](auto& f) { f.with_guard_page_set(false); }, {sfr_read(17), sfr_write(17, 0x03)}, 0x03},
        {"timing control bit 3", 34, 0x01, [](auto& f) { f.timing_control_set(3, true); }, {sfr_read(34), sfr_write(34, 0x09)}, 0x09},
        {"timing control bit 8 is outside SFR 34", 34, 0x01, [](auto& f) { f.timing_control_set(8, true); }, {}, 0x01},
        {"ck fe reset pulse", 10, 0x04, [](auto& f) { f.fpga_ck_fe_reset(); }, {sfr_read(10), sfr_write(10, 0x84), sfr_write(10, 0x04)}, 0x04},
        {"sync timing control reset pulse", 1, 0x03, [](auto& f) { f.sync_timing_control_reset(); }, {sfr_read(1), sfr_write(1, 0x07), sfr_write(1, 0x03)}, 0x03},
        {"sync phase 7 into 0xFF", 1, 0xFF, [](auto& f) { f.sync_timing_control_phase(7); }, {sfr_read(1), sfr_write(1, 0xFF)}, 0xFF},
        {"sync phase 7 into 0x00", 1, 0x00, [](auto& f) { f.sync_timing_control_phase(7); }, {sfr_read(1), sfr_write(1, 0x30)}, 0x30},
        {"sync delay 0xF into 0xF0", 2, 0xF0, [](auto& f) { f.sync_timing_control_delay(0xF); }, {sfr_read(2), sfr_write(2, 0xF7)}, 0xF7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in the module behind the driver's back, so the expected result is reached only if
        // the call reads the register and does not rely on its shadow.
        sim_fpga().sfr[c.address] = c.before;
        clear();
        c.act(hw->fpga);
        EXPECT_EQ(sent(), c.wire);
        EXPECT_EQ(sim_fpga().sfr[c.address], c.after);
    }
}

TEST_F(Fpga_Test, NamedGettersReadTheModule) {
    sim_fpga().sfr[10] = 0x04;
    // 0x04 has bit 2 set and bit 1 clear, so the guard page reads as on and the auto trigger as
    // off.
    sim_fpga().sfr[17] = 0x04;
    sim_fpga().sfr[34] = 0x80;
    sim_fpga().hsr[6] = 0x81;
    EXPECT_TRUE(hw->fpga.burst_mode_get());
    EXPECT_FALSE(hw->fpga.auto_trig_enable_get());
    EXPECT_TRUE(hw->fpga.with_guard_page_get());
    EXPECT_TRUE(hw->fpga.timing_control_get(7));
    EXPECT_FALSE(hw->fpga.timing_control_get(6));
    EXPECT_EQ(hw->fpga.option_get(), 0x81u);
}

TEST_F(Fpga_Test, SingleRegistersAndTheShadow) {
    auto& f = hw->fpga;
    // A write changes both the module and the shadow, whereas fpga_sfr_set further down changes
    // just the shadow.
    f.fpga_sfr_write(17, 0x06);
    EXPECT_EQ(f.sfr[17], 6);
    EXPECT_EQ(sim_fpga().sfr[17], 6);
    sim_fpga().sfr[17] = 0x42;
    EXPECT_EQ(f.fpga_sfr_read(17), 0x42);
    EXPECT_EQ(f.sfr[17], 6);  // a read does not update the shadow
    f.fpga_sfr_set(5, 0x99);
    EXPECT_EQ(f.fpga_sfr_get(5), 0x99);
    EXPECT_EQ(sim_fpga().sfr[5], 0);
    sim_fpga().status = 0x3C;
    EXPECT_EQ(f.fpga_status(), 0x3C);
    EXPECT_EQ(sent().back(), (Packet{202, 26, 0}));

    // Addresses past the bank: sent, but neither shadow nor module keep them.
    clear();
    f.fpga_sfr_write(70, 5);
    f.fpga_sfr_set(200, 5);
    EXPECT_EQ(sent(), (Packets{sfr_write(70, 5)}));
    // Both banks have 64 entries, 0 to 63, and getters and reads beyond them return 0.
    EXPECT_EQ(f.fpga_sfr_get(70), 0);
    EXPECT_EQ(f.fpga_sfr_get(200), 0);
    EXPECT_EQ(f.fpga_sfr_read(70), 0);
    EXPECT_EQ(f.fpga_hsr_read(64), 0);
}

// The eight DNA bytes share one window, HSR 59, and the low three bits of SFR 1 choose which byte
// it shows. Each byte therefore needs its address written before the read; swapping the two would
// return the previous byte.
TEST_F(Fpga_Test, DnaReadThroughTheAddressField) {
    const uint8_t dna[8] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};
    std::copy(dna, dna + 8, sim_fpga().dna);
    // The starting address field is 5. The loop must replace it and keep the upper bits, 0x30.
    sim_fpga().sfr[1] = 0x35;
    std::array<uint8_t, 8> out{};
    hw->fpga.fpga_dna_get(out);
    EXPECT_EQ(out, (std::array<uint8_t, 8>{0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7}));
    // SFR 1 is read just once; the eight writes are built from that value.
    Packets wire = {sfr_read(1)};
    for (uint8_t i = 0; i < 8; ++i) {
        wire.push_back(sfr_write(1, static_cast<uint8_t>(0x30 + i)));
        wire.push_back(hsr_read(59));
    }
    EXPECT_EQ(sent(), wire);
    // The field stays at the last address, 7; the initial 0x35 is not written back.
    EXPECT_EQ(sim_fpga().sfr[1], 0x37);
}

TEST_F(Fpga_Test, BankReadsFillTheShadowsAndTheLog) {
    for (int i = 0; i < 64; ++i) {
        sim_fpga().sfr[i] = static_cast<uint8_t>(i);
        sim_fpga().hsr[i] = static_cast<uint8_t>(0x80 + i);
    }
    sim_fpga().dna[2] = 0x5D;
    // Selects DNA byte 2, so HSR 59 delivers 0x5D in place of the 0xBB (0x80 + 59) stored by the
    // loop. It also explains the second 02 in the first row of the expected dump.
    sim_fpga().sfr[1] = 0x02;
    hw->fpga.fpga_sfr_map_read();
    hw->fpga.fpga_hsr_map_read();
    hw->fpga.cpu_sfr_map_read();
    // Each bank arrives through a single request, not 64 register reads.
    EXPECT_EQ(sent(), (Packets{{202, 28, 0}, {202, 27, 0}, {202, 29, 0}}));
    EXPECT_EQ(hw->fpga.sfr[63], 63);
    EXPECT_EQ(hw->fpga.sfr[1], 2);
    EXPECT_EQ(hw->fpga.hsr[5], 0x85);
    EXPECT_EQ(hw->fpga.hsr[59], 0x5D);

    const std::string header = "          0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
    const std::string sfr_head = "\n" + RULE + "\n" +
                                 "====================================== SFR =====================================\n" +
                                 RULE + "\n\n" + header +
                                 "      0  00 02 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F -- ................\n"
                                 "      1  10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F -- ................\n"
                                 "      2  20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F --  !\"#$%&'()*+,-./\n";
    const std::string log = log_text();
    // Only the first three rows are compared. Bytes below 0x20 print as dots, and the row at 0x20
    // begins with a real space.
    EXPECT_EQ(log.substr(0, sfr_head.size()), sfr_head);
    EXPECT_NE(log.find("====================================== HSR =====================================\n" +
                       RULE + "\n\n" + header),
              std::string::npos);
    EXPECT_NE(log.find("==================================== CPU_SFR ===================================\n"),
              std::string::npos);
}

TEST_F(Fpga_Test, MapSetSendsTheShadowInOnePacket) {
    for (int i = 0; i < 64; ++i) hw->fpga.fpga_sfr_set(static_cast<uint8_t>(i), static_cast<uint8_t>(0xA0 + i));
    hw->fpga.fpga_sfr_map_set();
    Packet expected = {202, 21};
    // Two command bytes and 62 registers fill a 64-byte packet, so SFR 62 and 63 are not sent and
    // stay 0 in the module.
    for (int i = 0; i < 62; ++i) expected.push_back(static_cast<uint8_t>(0xA0 + i));
    EXPECT_EQ(sent(), (Packets{expected}));
    EXPECT_EQ(sim_fpga().sfr[0], 0xA0);
    EXPECT_EQ(sim_fpga().sfr[61], 0xA0 + 61);
    EXPECT_EQ(sim_fpga().sfr[62], 0);
    EXPECT_EQ(hw->usb.status_flags & 0xCu, 0xCu);
}

TEST_F(Fpga_Test, ControllerAndClockRequests) {
    struct Case {
        const char* name;
        std::function<void(DOZ::Module_FPGA&)> act;
        Packets wire;
    };
    // Arguments wider than a byte are cut to the low one: 0x101 and 0x301 are both sent as 1. The
    // getters' return values are discarded here, as this table is about the request packets;
    // RepliesOfControllerRequests looks at the answers.
    const Case cases[] = {
        {"port c", [](auto& f) { f.module_cpu_c(0x101); }, {{202, 1, 0x01, 0}}},
        {"port d", [](auto& f) { f.module_cpu_d(2); }, {{202, 2, 2, 0}}},
        {"port e", [](auto& f) { f.module_cpu_e(3); }, {{202, 3, 3, 0}}},
        {"port e oe", [](auto& f) { f.module_cpu_e_oe(4); }, {{202, 4, 4, 0}}},
        {"clock change ack", [](auto& f) { f.clock_freq_changed_ack(); }, {{200, 22, 0}}},
        {"restart request", [](auto& f) { f.need_to_restart(); }, {{200, 23, 0}}},
        {"clock detect enable", [](auto& f) { f.module_clock_freq_detect_enable(0x301); }, {{203, 4, 1, 0}}},
        {"auto signature on", [](auto& f) { f.auto_sgn_set(true); }, {{200, 20, 1}}},
        {"auto signature read", [](auto& f) { (void)f.auto_sgn_get(); }, {{200, 21}}},
        {"clock read-back", [](auto& f) { (void)f.clock_readback(); }, {{203, 3, 0}}},
        {"status word", [](auto& f) { (void)f.module_status(); }, {{20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        c.act(hw->fpga);
        EXPECT_EQ(sent(), c.wire);
    }
    EXPECT_EQ(sim_fpga().controller[1], 0x01);
    EXPECT_EQ(sim_fpga().clock_detect_enable, 1);
    // The loop ran each action once, so the counters must be exactly 1.
    EXPECT_EQ(sim_fpga().clock_acks, 1u);
    EXPECT_EQ(sim_control().restart_requests, 1u);
}

TEST_F(Fpga_Test, RepliesOfControllerRequests) {
    auto& f = hw->fpga;
    f.auto_sgn_set(true);
    EXPECT_TRUE(sim_fpga().auto_sgn);
    EXPECT_TRUE(f.auto_sgn_get());
    f.auto_sgn_set(false);
    EXPECT_FALSE(f.auto_sgn_get());

    sim_fpga().clock_readback = 0xC8;
    EXPECT_EQ(f.clock_readback(), 0xC8);

    // Status word: bits set on the module plus those its state implies.
    sim_control().status_word = 0x0100;
    sim_control().clock_freq_change = true;
    f.burst_mode_set(true);
    // The pending clock change contributes 128 and burst mode contributes 2 to the stored 0x0100,
    // giving 0x0182. Acknowledging the change removes only the 128.
    EXPECT_EQ(f.module_status(), 0x0100u | 128u | 2u);
    f.clock_freq_changed_ack();
    EXPECT_EQ(f.module_status(), 0x0100u | 2u);
}

// Labels are padded with 4 minus length / 8 tabs, which puts the values at column 32 with tab
// stops of eight. The 18 characters of "ck fe phase select" need two tabs, and a label of 32
// characters needs none. Values print as upper-case hex, at least two characters wide.
TEST(Fpga_Report, LabelTabs) {
    const struct {
        const char* label;
        uint32_t value;
        bool bit;
        const char* line;
    } cases[] = {
        {"isr5", 0xA, false, "isr5\t\t\t\t A\n"},
        {"dna addr", 5, false, "dna addr\t\t\t 5\n"},
        {"burst mode", 1, true, "burst mode\t\t\t 1\n"},  // 10 characters: three tabs
        {"ck fe reset", 1, true, "ck fe reset\t\t\t 1\n"},
        {"ck fe phase select", 3, false, "ck fe phase select\t\t 3\n"},
        {"fe frequency readback old", 0xFE, false, "fe frequency readback old\tFE\n"},
        {"a label of thirty-two characters", 0, true, "a label of thirty-two characters 0\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(DOZ::fpga_report_line(c.label, c.value, c.bit), c.line);
}

TEST_F(Fpga_Test, FullReportComesFromTheShadowsOnly) {
    auto& f = hw->fpga;
    // fpga_sfr_set and the direct hsr access touch only the shadows, so the values in the report
    // cannot come from the module. 0x84 sets bit 7 for ck fe reset and bit 2 for burst mode.
    f.fpga_sfr_set(10, 0x84);
    // 0x3D supplies several lines at once: its low three bits give DNA address 5 and bit 3 gives
    // DNA reset.
    f.fpga_sfr_set(1, 0x3D);
    f.fpga_sfr_set(17, 0x02);
    // SFR 39 and 40 are joined low byte first, so the period prints as BB80.
    f.fpga_sfr_set(39, 0x80);
    f.fpga_sfr_set(40, 0xBB);
    // 0xC5 splits into 5 in the low six bits and a one in each of the top two, for WPSB, BWSBL and
    // BWSBH.
    f.fpga_sfr_set(21, 0xC5);
    f.hsr[59] = 0x5D;
    f.full_report();
    EXPECT_TRUE(sent().empty());
    const std::string log = log_text();
    const std::string head = "\n\n" + RULE + "\n" + RULE + "\n";
    EXPECT_EQ(log.substr(0, head.size()), head);
    const std::string tail = "\n\n" + RULE + "\n" + RULE + "\n\n";
    // The size check comes first because the subtraction below is unsigned and would wrap on a log
    // shorter than the tail.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    for (const char* line : {"test debug mode\t\t\t 0\n", "dna ram byte\t\t\t5D\n", "ck fe reset\t\t\t 1\n",
                             "ck fe phase select\t\t 3\n", "ck fe delay select\t\t D\n", "burst mode\t\t\t 1\n",
                             "trig auto\t\t\t 1\ntrig auto period\t\tBB80\n\n", "WPSB[5:0]\t\t\t 5\n",
                             "BWSBL\t\t\t\t 1\nBWSBH\t\t\t\t 1\n", "dna addr\t\t\t 5\ndna reset\t\t\t 1\n",
                             "sync phase sel intst reset\t 0\n\nisr5"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}
