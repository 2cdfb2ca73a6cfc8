// The physical-layer log: transfer dumps and when they are written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "usb/uidc2.h"

using namespace kavex_test;

namespace {

// Fixes the text of transfer dumps and the flag bits that let them into the log. One test calls
// hex_dump directly; the other runs transfers on the simulated bus, turns the bits on step by step
// and reads the file back. Both expect HEADER at the top of each dump.
const std::string HEADER = "          0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";

TEST(Hex_Dump, RowsOfSixteenLabelledByRowNumber) {
    std::vector<uint8_t> b(17);
    // The last value, 16 * 16 + 1 = 257, is cut to 01 and falls into the second row.
    for (int i = 0; i < 17; ++i) b[i] = static_cast<uint8_t>(i * 16 + 1);
    EXPECT_EQ(USB::hex_dump(b.data(), 17), HEADER +
                                               "      0  01 11 21 31 41 51 61 71 81 91 A1 B1 C1 D1 E1 F1\n"
                                               "      1  01\n");
    EXPECT_EQ(USB::hex_dump(b.data(), 0), HEADER);
    // Eleven rows are needed to reach row number 10, which must be labelled in hex as A.
    std::vector<uint8_t> big(16 * 11);
    EXPECT_NE(USB::hex_dump(big.data(), big.size()).find("\n      A  00"), std::string::npos);
}

class Phy_Log_Test : public Sim_Bus_Test {};

TEST_F(Phy_Log_Test, TransfersAreDumpedOnlyWithTheirBits) {
    add_module(awg_config(3));
    bus->firmware().on_ep6([](DOZ::Sim::Sim_Module&, DOZ::Sim::Sim_Bus&, std::span<uint8_t> d) {
        return USB::Transfer_Result{USB::Transfer_Status::ok, d.size()};
    });
    bus->firmware().on_ep2([](DOZ::Sim::Sim_Module&, DOZ::Sim::Sim_Bus&, std::span<const uint8_t>) {
        return USB::Transfer_Status::ok;
    });
    USB::UIDC2 c;
    c.ini_sn(0x100, 3);
    c.assign_log_file("phy.log");
    const uint8_t data[2] = {0xAB, 0xCD};

    c.cpu_command0(7);  // no bits: nothing logged
    c.status_flags |= USB::USBX::LOG_EP1 | USB::USBX::LOG_EP2;
    c.cpu_command0(8);  // 0x8 without 0x4: nothing
    c.status_flags |= USB::USBX::PHY_LOG;
    // A dump carries the count from before its transfer. The search has already sent packets, so
    // the number is read here and not assumed.
    const uint32_t out_before = c.ep1_out_count;
    c.cpu_command1(9u, 1u);
    bus->module(0).status_word = 0x11;
    ASSERT_EQ(c.ep1_in_count, 2u);  // the identity reads of the search
    c.status();
    c.write_EP2(data, 2);
    uint8_t big[1024];
    bus->clear_transcript();
    c.read_EP6(big);
    ASSERT_EQ(bus->transcript().size(), 1u);
    EXPECT_EQ(bus->transcript()[0].bytes.size(), 1023u);  // not 1024
    EXPECT_EQ(c.ep6_count, 1u);
    // The log is released before its file is read.
    c.phy_log.reset();

    const std::string log = read_file(dir / "phy.log");
    // The count is right-aligned to six places: one digit gets 5 spaces, two digits get 4.
    const std::string expected = "\nEP1OUT[" + std::string(5 - std::to_string(out_before).size() + 1, ' ') +
                                 std::to_string(out_before) + "]-->>\n" + HEADER + "      0  09 01 00\n";
    // Comparing from position 0 shows that the two earlier commands left nothing in the log.
    EXPECT_EQ(log.substr(0, expected.size()), expected);
    EXPECT_NE(log.find("\nEP1IN[     2]-->>\n" + HEADER + "      0  11 00 00"), std::string::npos);
    EXPECT_NE(log.find("\nEP2[     0]-->>\n" + HEADER + "      0  AB CD\n"), std::string::npos);
    // The EP6 read ran with PHY_LOG and the EP1 and EP2 bits set, and none of these dumps it.
    EXPECT_EQ(log.find("EP6"), std::string::npos);
}

}  // namespace
