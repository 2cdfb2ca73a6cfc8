// DEVICE's stored waveform records on the simulated bus: the request and the
// two record packets on the wire, the record the module keeps, and the log
// lines of the read and of the firmware's load read-back.
#include <gtest/gtest.h>

#include "device/parser_fixture.h"
#include "device/signature.h"
#include "sim/sim_hardware.h"
#include "sim/sim_module_common.h"

using namespace kavex_test;

namespace {

// current_signature keeps a pointer to the member sig. That is valid because TearDown destroys dev
// before the fixture's own members go.
class Device_Test : public Parser_Test {
protected:
    // A set-up with a distinct value in every record field.
    void full_setup() {
        DOZ::WF& r = *dev->wave.wf;
        r.code = 0x200;
        r.data_length = 0x123456;
        r.delay = 0x010203;
        // Gives starts 0x10, 0x30, 0x50 and widths 0x20, 0x40, 0x60, so a swapped marker or a
        // swapped start and width shows in the packet.
        for (int m = 0; m < 3; ++m) {
            r.marker[m].start = 0x10 + 0x20 * static_cast<uint32_t>(m);
            r.marker[m].width = 0x20 + 0x20 * static_cast<uint32_t>(m);
        }
        r.reset_t1 = 0x111111;
        r.reset_t2 = 0x222222;
        r.reset_t3 = 0x333333;
        r.chirp1 = 0x11223344;
        r.chirp2 = 0x55667788;
        r.chirp3 = 0x99AABBCC;
        dev->pages.upage_size_set(0xABCDEF);
        dev->asic.intnp_delay = 0x1234;
        dev->module.loop_count = 7;
        for (int i = 0; i < 8; ++i) dev->module.control_flags[i] = static_cast<uint8_t>(i + 1);
        dev->common.clock_hz = 2.5e9;
        sig.vref = 0x56;
        sig.datan = 0x7A;
        sig.sel = 1;
        sig.ate = true;
        sig.rsel = true;
        sig.resel = false;
        sig.sesel = true;
        sig.dll = true;
        dev->common.current_signature = &sig;
        // The value the module returns when register 43 is read before a record is written; 0x1F
        // comes out as 0x0C in byte 34 of the first packet.
        sim->state<DOZ::Sim::Sim_Fpga_State>().sfr[43] = 0x1F;
    }

    DOZ::SIGNATURE sig;
};

// Builds a 64-byte packet from {index, value} pairs; indexes not listed stay 0, and an index must
// be below 64.
Packet bytes(std::initializer_list<std::pair<int, uint8_t>> at) {
    Packet p(64, 0);
    for (auto [i, v] : at) p[static_cast<std::size_t>(i)] = v;
    return p;
}

}  // namespace

TEST_F(Device_Test, RecordPacketsOnTheWire) {
    full_setup();
    dev->eprom_waveform_set(3);
    // Multi-byte fields go low byte first: data_length 0x123456 is 56 34 12 at bytes 5-7. The
    // markers take three bytes per value from byte 14, so their zero upper bytes are not listed.
    // Byte 0 is the clock in 100 MHz steps, 2.5e9 giving 25.
    const Packet p1 = bytes({{0, 25},    {1, 0x55},  {2, 0xAA},  {3, 0x00},  {4, 0x02},  {5, 0x56},  {6, 0x34},
                             {7, 0x12},  {8, 0xEF},  {9, 0xCD},  {10, 0xAB}, {11, 0x03}, {12, 0x02}, {13, 0x01},
                             {14, 0x10}, {17, 0x20}, {20, 0x30}, {23, 0x40}, {26, 0x50}, {29, 0x60}, {32, 0x34},
                             {33, 0x12}, {34, 0x0C}, {35, 7},    {48, 0x56}, {49, 0x7A}, {50, 0x05}, {51, 0x0D},
                             {56, 1},    {57, 2},    {58, 3},    {59, 4},    {60, 5},    {61, 6},    {62, 7},
                             {63, 8}});
    // The three reset times take three bytes each, then the three chirp words four bytes each from
    // byte 9, again low byte first: 0x11223344 is 44 33 22 11.
    const Packet p2 = bytes({{0, 0x11},  {1, 0x11},  {2, 0x11},  {3, 0x22},  {4, 0x22},  {5, 0x22},  {6, 0x33},
                             {7, 0x33},  {8, 0x33},  {9, 0x44},  {10, 0x33}, {11, 0x22}, {12, 0x11}, {13, 0x88},
                             {14, 0x77}, {15, 0x66}, {16, 0x55}, {17, 0xCC}, {18, 0xBB}, {19, 0xAA}, {20, 0x99}});
    // Order matters here: the register read comes first because its answer goes into the first
    // record packet, then the write request with the record index, then the two packets.
    EXPECT_EQ(sent(), (Packets{{202, 24, 43}, {200, 240, 3, 0}, p1, p2}));
    Packet stored = p1;
    // The module keeps the two packets back to back, as one record of 128 bytes.
    stored.insert(stored.end(), p2.begin(), p2.end());
    EXPECT_EQ(DOZ::Sim::sim_eprom_record(*bus, *sim, 3), stored);
}

TEST_F(Device_Test, ReadAndLoadReportTheStoredRecord) {
    full_setup();
    dev->eprom_waveform_set(3);
    // Drops the traffic and log of the write, so the checks below see the read alone.
    mark();
    dev->eprom_waveform_get(3);
    EXPECT_EQ(sent(), (Packets{{200, 241, 3, 0}}));
    // The numbers are hexadecimal: clock byte 25 prints as 19, and bytes 55 AA read low byte first
    // print as AA55. DELAY 0x010203 loses its leading zero.
    EXPECT_EQ(logged(),
              "EPROM Waveform [3]\n"
              "Clock:         19\n"
              "ID:            AA55\n"
              "CODE:          200 \n"
              "DATA LENGTH:   123456\n"
              "INTNP DELAY:   1234\n"
              "MEMORY_DEPTH:  ABCDEF\n"
              "DELAY:         10203 \n"
              "MARKER1_START: 10    \n"
              "MARKER1_WIDTH: 20    \n"
              "MARKER2_START: 30    \n"
              "MARKER2_WIDTH: 40    \n"
              "MARKER3_START: 50    \n"
              "MARKER3_WIDTH: 60    \n"
              "HW_CONTROL:    C \n"
              "LOOP_COUNT:    7 \n"
              "Signature::     56 7A 05 0D 00 00 00 00\n"
              "Contrtol::      01 02 03 04 05 06 07 08\n"
              "RESET_T1:      111111\n"
              "RESET_T2:      222222\n"
              "RESET_T3:      333333\n"
              "F1:            11223344\n"
              "F2:            55667788\n"
              "F3:            99AABBCC\n");
    mark();
    dev->eprom_waveform_load(3);
    // The load request is one byte longer than the read request and ends in an extra 0.
    EXPECT_EQ(sent(), (Packets{{200, 242, 3, 0, 0}}));
    // The marker lines show marker 1 (10 and 20), and the NP delay shows the low byte of 0x1234.
    EXPECT_EQ(logged(),
              "\nEPROM Waveform [3] Load Read Back\n"
              "F1:            11223344\n"
              "F2:            55667788\n"
              "F3:            99AABBCC\n"
              "DELAY:         10203   \n"
              "Data Length:   123456\n"
              "Marker Start:  10    \n"
              "Marker Width:  20    \n"
              "Eprom Index:   3       \n"
              "Page Count:    1 \n"
              "NP Delay:      34\n");
    // Checks the module's side too: it noted one load, of record 3.
    EXPECT_EQ(sim->state<DOZ::Sim::Sim_Module_Common_State>().loads, (std::vector<uint8_t>{3}));
}

TEST_F(Device_Test, ClockByteHardwareControlAndSignatureEdges) {
    // The clock byte is the clock times 1.001 in whole 100 MHz steps, fraction dropped: 2.49249e9
    // is 24.9 steps, so 24. For 1.0e11 the quotient lands just under 1001, and 1000 - 3 * 256 =
    // 232.
    struct Case {
        double clock;
        bool fpga;
        uint8_t clock_byte;
        uint8_t hw_control;
    } cases[] = {
        {2.5e9, true, 25, 0x0C},
        {2.49e9, true, 24, 0x0C},  // 2.49e9 * 1.001 = 2.49249e9
        {2.5e9, false, 25, 0},
        {0.0, false, 0, 0},
        {1.0e11, false, 232, 0},  // 1000 steps in binary arithmetic (python: 232), low 8 bits
    };
    sim->state<DOZ::Sim::Sim_Fpga_State>().sfr[43] = 0x1F;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        dev->common.clock_hz = c.clock;
        dev->fpga.fpga_exist = c.fpga;
        mark();
        dev->eprom_waveform_set(0);
        const Packets wire = sent();
        // With an FPGA the register read comes first, making four packets; without one it is
        // skipped and the hardware control byte is 0.
        ASSERT_EQ(wire.size(), c.fpga ? 4u : 3u);
        // Counting from the end finds the first record packet in both cases.
        const Packet& p1 = wire[wire.size() - 2];
        EXPECT_EQ(p1[0], c.clock_byte);
        EXPECT_EQ(p1[34], c.hw_control);
        // No current signature: bytes 48-55 stay 0.
        EXPECT_EQ(Packet(p1.begin() + 48, p1.begin() + 56), Packet(8, 0));
    }
    // Reads back record 0 as the last case left it.
    mark();
    dev->eprom_waveform_get(0);
    EXPECT_NE(logged().find("Signature::     00 00 00 00 00 00 00 00\n"), std::string::npos);
}

// 0x1234567 needs four bytes but the field has three, so the top 01 is lost. Record id 0x105 goes
// out as 5. Turning the FPGA off removes the register read, which makes the write request wire[0].
TEST_F(Device_Test, WideFieldsKeepTheirLowBytesAndIdsTheirLowByte) {
    dev->wave.wf->data_length = 0x1234567;
    dev->fpga.fpga_exist = false;
    dev->eprom_waveform_set(0x105);
    const Packets wire = sent();
    ASSERT_EQ(wire.size(), 3u);
    EXPECT_EQ(wire[0], (Packet{200, 240, 5, 0}));
    EXPECT_EQ(Packet(wire[1].begin() + 5, wire[1].begin() + 8), (Packet{0x67, 0x45, 0x23}));
}

// A record that was never written reads as all one bits, so a 16-bit field prints FFFF and a
// 32-bit one FFFFFFFF.
TEST_F(Device_Test, AnUnwrittenRecordReadsErased) {
    dev->eprom_waveform_get(9);
    EXPECT_NE(logged().find("CODE:          FFFF\n"), std::string::npos);
    EXPECT_NE(logged().find("F3:            FFFFFFFF\n"), std::string::npos);
}

// The state after SetUp has run device_ini. wave.wf points at wf0 inside the same object, which is
// where full_setup writes, and api_log stays null until a test opens it.
TEST_F(Device_Test, AggregateDefaults) {
    EXPECT_EQ(dev->progress, 100u);  // the interpreter's constructor
    EXPECT_EQ(dev->channel_select, 0);
    EXPECT_EQ(dev->wave.wf, &dev->wave.wf0);
    EXPECT_FALSE(dev->clock_module.is_bound());
    EXPECT_EQ(dev->api_log, nullptr);
}
