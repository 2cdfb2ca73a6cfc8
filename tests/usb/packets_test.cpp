// The exact EP1 packets of the endpoint link and the command channel, read
// back from the simulated bus's transcript.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/sim_fixture.h"
#include "usb/uidc2.h"

using namespace kavex_test;
using USB::UIDC2;

namespace {

// Checks byte for byte what a connection sends on EP1, and how it takes port and IO values from
// the answers. The fixture opens one module by serial number on the simulated bus. The table test
// copies that connection for each case, resets the copy's port images, runs one operation and
// compares the first recorded packet as hex. The pin test needs no module, because pins are looked
// up and changed in the local image alone.
class Packet_Test : public Sim_Bus_Test {
protected:
    // The module must be on the bus before ini_sn looks for it. The transcript is cleared last,
    // because the search makes transfers of its own.
    void SetUp() override {
        Sim_Bus_Test::SetUp();
        add_module(awg_config(7));
        chan.ini_sn(0x100, 7);
        ASSERT_TRUE(chan.is_device_exist());
        bus->clear_transcript();
    }
    UIDC2 chan;
};

// Pads a hex text with 00 up to total bytes. A byte takes three characters except the last, which
// has no space after it: "63 00" has 5 characters, (5 + 1) / 3 is 2, so 62 zeros follow for a
// total of 64. A head that is already long enough stays as it is.
std::string zeros_to(std::string head, int total) {
    int have = head.empty() ? 0 : static_cast<int>((head.size() + 1) / 3);
    for (int i = have; i < total; ++i) head += head.empty() ? "00" : " 00";
    return head;
}

struct Packet_Case {
    const char* what;
    std::function<void(UIDC2&)> act;
    std::string expected;  // hex of the one packet sent, "" = nothing sent
};

TEST_F(Packet_Test, EachOperationSendsTheStatedBytes) {
    uint32_t words[64];
    for (int i = 0; i < 64; ++i) words[i] = 0x100 + i;  // only the low bytes go out
    const uint8_t bytes[3] = {9, 8, 7};
    const Packet_Case cases[] = {
        {"cpu_command1 bool, opcode above 8 bits", [](UIDC2& c) { c.cpu_command1(0x134u, true); }, "34 01 00"},
        {"cpu_command1 value", [](UIDC2& c) { c.cpu_command1(5u, 0x1FFu); }, "05 FF 00"},
        {"cpu_command0", [](UIDC2& c) { c.cpu_command0(72); }, "48 00"},
        {"cpu_command2", [](UIDC2& c) { c.cpu_command2(26, 0x102, 3); }, "1A 02 03 00"},
        {"cpu_command3", [](UIDC2& c) { c.cpu_command3(200, 1, 2, 3); }, "C8 01 02 03 00"},
        {"opcode with no words", [&](UIDC2& c) { c.write_EP1(0xAAu, words, 0); }, "AA"},
        {"byte form with opcode", [&](UIDC2& c) { c.write_EP1(uint8_t{0x11}, bytes, 3); }, "11 09 08 07"},
        {"word form", [&](UIDC2& c) { c.write_EP1(words, 2); }, "00 01"},
        {"status", [](UIDC2& c) { c.status(); }, "DC"},
        {"write_port_dir fresh image", [](UIDC2& c) { c.write_port_dir(2); }, zeros_to("63 00", 64)},
        {"write_port(1)", [](UIDC2& c) { c.set_port(1, 0x5A); c.write_port(1); }, zeros_to("42 5A", 64)},
        {"write_port() all", [](UIDC2& c) { for (int p = 0; p < 5; ++p) c.set_port(p, p + 1); c.write_port(); },
         zeros_to("00 01 02 03 04 05", 64)},
        {"write_io(1)",
         [](UIDC2& c) {
             // The last two bytes before the padding are direction OR value: 0x0F | 0x30 is 3F and
             // 0x00 | 0x01 is 01.
             c.io[2] = {0x0F, 0x30};
             c.io[3] = {0x00, 0x01};
             c.write_io(1);
         },
         zeros_to("FE F0 01 3F 01", 64)},
        {"write_io() ORs the directions", [](UIDC2& c) { c.io[0].dir = 0; c.io[0].value = 0x12; c.write_io(); },
         zeros_to("FE 00 00 12 FF FF FF FF FF FF FF FF FF FF FF", 64)},
        {"read_port(5) sends nothing", [](UIDC2& c) { c.read_port(5); }, ""},
        {"write_io(6) sends nothing", [](UIDC2& c) { c.write_io(6); }, ""},
        {"set_sc1_pin to port 5 sends nothing", [](UIDC2& c) { c.set_sc1_pin(33, 1); }, ""},
        {"set_sc1_pin(1) sets port D bit 0", [](UIDC2& c) { c.set_sc1_pin(1, 1); }, zeros_to("44 01", 64)},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        UIDC2 fresh = chan;  // a copy with a fresh image shares the open module
        // Each case starts from value 0 and direction 255, whatever chan holds. That is why the
        // entries write_io() was not given appear as FF: 0 | 255.
        for (auto& p : fresh.port) p = {};
        for (auto& p : fresh.io) p = {};
        for (auto& p : fresh.port) p.dir = 255;
        for (auto& p : fresh.io) p.dir = 255;
        bus->clear_transcript();
        tc.act(fresh);
        auto sent = ep1_out();
        // With nothing sent there is no sent[0] to compare, so these cases end here.
        if (tc.expected.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_GE(sent.size(), 1u);
        EXPECT_EQ(hex(sent[0]), tc.expected);
    }
}

TEST_F(Packet_Test, FullPacketSendsOpcodeAndWords0To62) {
    uint32_t words[64];
    // Word i holds i + 1 and goes out at byte i + 1, behind the opcode, so byte n must hold n up
    // to byte 63.
    for (int i = 0; i < 64; ++i) words[i] = i + 1;
    chan.write(0x30, words);
    auto sent = ep1_out();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 64u);
    EXPECT_EQ(sent[0][0], 0x30);
    EXPECT_EQ(sent[0][1], 1);
    EXPECT_EQ(sent[0][63], 63);  // word 62; word 63 is not sent
}

TEST_F(Packet_Test, PortAndIoReadsTakeTheValuesFromByte3) {
    auto& m = bus->module(0);
    // Output bits come from the written value and input bits from the pins: 0xA5 & 0xF0 is A0, the
    // low pins add 0F, and the port reads AF.
    m.port_output[0] = 0xF0;
    m.port_value[0] = 0xA5;
    m.port_pins[0] = 0x0F;  // inputs read the pins
    m.port_pins[4] = 0x77;
    for (int k = 0; k < 12; ++k) m.io_value[k] = static_cast<uint8_t>(0x10 + k);
    chan.read_port();
    EXPECT_EQ(chan.get_port(0), 0xAFu);
    EXPECT_EQ(chan.get_port(4), 0x77u);
    // The image is emptied first, so 0x3C can only come from the read of this single port.
    chan.port[2].value = 0;
    m.port_pins[2] = 0x3C;
    chan.read_port(2);
    EXPECT_EQ(chan.get_port(2), 0x3Cu);
    chan.read_io();
    EXPECT_EQ(chan.io[0].value, 0x10u);
    EXPECT_EQ(chan.io[11].value, 0x1Bu);
    // the module received what write_port sent
    chan.set_port(3, 0x66);
    // set_port changes just the local image; the module sees the value after write_port.
    chan.write_port(3);
    EXPECT_EQ(m.port_value[3], 0x66);
}

TEST(Pins, IoConnectorMapping) {
    // Sixteen pins fill a pair of bytes, odd pins in the first and even pins in the second, from
    // bit 7 down. Pin 3 is thus byte 0 bit 6, and pin 17 starts byte 2. Pins 49 and 50 have no
    // bit, so pin 51 starts byte 6. The zeros in the invalid rows are not compared.
    struct { int pin; bool valid; int byte; int bit; } cases[] = {
        {1, true, 0, 7}, {2, true, 1, 7}, {3, true, 0, 6}, {16, true, 1, 0}, {17, true, 2, 7},
        {51, true, 6, 7}, {98, true, 11, 0}, {49, false, 0, 0}, {50, false, 0, 0}, {0, false, 0, 0},
        {99, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin);
        auto p = USB::which_port_pin(c.pin);
        EXPECT_EQ(p.valid, c.valid);
        if (c.valid) {
            EXPECT_EQ(p.index, c.byte);
            EXPECT_EQ(p.bit, c.bit);
        }
    }
    UIDC2 chan;
    // 0x80 in byte 1 is bit 7, which the table above gives to pin 2.
    chan.io[1].value = 0x80;
    EXPECT_EQ(chan.get_io_pin(2), 1u);
    for (int pin : {49, 50, 99, 0}) EXPECT_EQ(chan.get_io_pin(pin), 0u);
    chan.set_io_pin(50, 1);  // no bit: nothing changes
    for (auto& b : chan.io) EXPECT_EQ(b.value, (&b == &chan.io[1]) ? 0x80u : 0u);
    chan.set_io_pin(98, 1);
    EXPECT_EQ(chan.io[11].value, 1u);
}

}  // namespace
