// Opening an AWG module and its command keywords, on the wire.
#include <gtest/gtest.h>

#include "e2e/awg_fixture.h"

namespace kavex_test {
namespace {

// The commands with opcodes 104 and 105 go out as 64-byte packets padded with zeros, unlike the
// short ones that the rows below list byte by byte.
std::vector<uint8_t> full(uint8_t opcode, uint8_t value) {
    std::vector<uint8_t> p(64, 0);
    p[0] = opcode;
    p[1] = value;
    return p;
}

class Awg_Parser_Test : public Awg_Test {
protected:
    // Callers take the log's size before a command and pass it here, so lines from earlier
    // commands cannot satisfy a check.
    std::string log_since(std::size_t from) const { return function_log().substr(from); }
};

// Model id 2 is reached through product id 0x102, where device_ini sets the id and open leaves it
// alone. rfind limited to position 0 tests that the log begins with the line.
TEST_F(Awg_Parser_Test, ConstructionAndOpeningWriteTheirLogLines) {
    open(awg_model(2, false));
    EXPECT_EQ(awg->common.module_id, 2u);
    EXPECT_EQ(awg->progress, 100u);
    EXPECT_EQ(read_file(dir / "AWG_module_API.log"), "AWG Generic API Log File initiated!!\n");
    EXPECT_EQ(function_log().rfind("AWG generic function log file initiadted\n", 0), 0u);
    const std::string phy = read_file(dir / "usb_phy.log");
    EXPECT_NE(phy.find("Module PID: 0102\nModule S/N: 0009\nInternal Module ID: 0002\n"), std::string::npos);
}

TEST_F(Awg_Parser_Test, KeywordsWithoutFpgaSendTheirCommands) {
    struct Row {
        const char* command;
        std::vector<std::vector<uint8_t>> packets;
    };
    const std::vector<Row> rows = {
        {"!mux_selx 1 2", {{0xCA, 12, 2, 0}}},
        {"!mux_sel 2", {{0xCA, 10, 2, 0}}},
        {"!mux_rst 1", {{0xCA, 20, 1, 0}}},
        {"!mux_ckoe 1", {{0xCA, 31, 1, 0}}},
        {"!muxdac_ckoe 1", {{0xCA, 32, 1, 0}}},
        {"!la_oex 2 1", {{0xCA, 43, 1, 0}}},
        {"!la_oe 1", {{0xCA, 40, 1, 0}}},
        {"!la_polx 1 7", {{0xCA, 45, 1, 0}}},
        {"!la_pol 0", {{0xCA, 43, 0, 0}}},
        {"@kc1 3", {{30, 3, 0}}},
        {"@doff 1", {{9, 1, 0}}},
        {"@bws1 1", {{103, 1, 0}}},
        {"@bws0 1", {{102, 1, 0}}},
        {"@dac_reset 1", {full(105, 1)}},
        {"m0", {{44, 0, 0}, {42, 1, 0}, {44, 1, 0}}},
        {"m1", {{44, 0, 0}, {42, 0, 0}}},
        {"s6", {full(104, 6)}},
        {"s", {full(104, 0)}},
        {"s300", {full(104, 300 & 0xFF)}},
    };
    open(awg_model(0x1000, false));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        bus->clear_transcript();
        const std::size_t mark = function_log().size();
        EXPECT_EQ(awg->AWG_Parser::parser(row.command), 1);
        const auto sent = ep1_out();
        // More packets than listed are allowed, because the common interpreter also gets the
        // command and may send its own after these.
        ASSERT_GE(sent.size(), row.packets.size());
        for (std::size_t i = 0; i < row.packets.size(); ++i) EXPECT_EQ(hex(sent[i]), hex(row.packets[i]));
        EXPECT_NE(log_since(mark).find(std::string("AWG_Parser catches: ( ") + row.command + " )\n"), std::string::npos);
    }
    // s300 was the last row: 300 is 0x12C, so dac_sel keeps its low two bits, 0, while the wire
    // carries the low byte, 0x2C. Adding another s row after it would change what these lines must
    // expect.
    EXPECT_EQ(awg->dac_sel, 300u & 3);
    EXPECT_EQ(awg->dac_reset, 1u);
    EXPECT_EQ(dac().dac_select, 300 & 0xFF);
    EXPECT_NE(function_log().find("AWG_CLR::DAC Reset::is_fpga_exist: false\n"), std::string::npos);
}

// The digits after WF are hexadecimal. Setting the filter length also turns the filter off, so the
// order of the two filter commands matters here. aliasing_factor is not a member of awg and is
// read from its namespace.
TEST_F(Awg_Parser_Test, KeywordsThatSetTheGenerator) {
    open(awg_model(0x1000, false));
    auto& a = *awg;
    EXPECT_EQ(a.AWG_Parser::parser("WF800"), 1);
    EXPECT_EQ(a.wave.full_scale, 0x800u);
    EXPECT_EQ(a.AWG_Parser::parser("WF1fff"), 1);
    EXPECT_EQ(a.wave.full_scale, 0x1FFFu);
    EXPECT_EQ(a.AWG_Parser::parser("!aaa 2.5"), 1);
    EXPECT_DOUBLE_EQ(DOZ::AWG::aliasing_factor, 2.5);
    EXPECT_EQ(a.AWG_Parser::parser("!filter_on 1"), 1);
    EXPECT_TRUE(a.wave.isinc_on);
    EXPECT_EQ(a.AWG_Parser::parser("!filter_n 8"), 1);
    EXPECT_FALSE(a.wave.isinc_on);
    EXPECT_EQ(a.wave.filter_isinc.n, 8);
    // A number beyond 32 bits is unreadable and counts as 0, as in the common commands.
    EXPECT_EQ(a.AWG_Parser::parser("WF1ffffffff"), 1);
    EXPECT_EQ(a.wave.full_scale, 0u);
}

TEST_F(Awg_Parser_Test, OtherCommandsAreLeftToTheCommonInterpreter) {
    open(awg_model(0x1000, false));
    // Near misses, such as W without its F, a mode number other than 0 or 1, and an empty command.
    // Only the absence of the AWG log line is checked, not the return value.
    for (const char* c : {"Wx", "W", "m5", "!mux", "@dac", "!unknown 1", "", "k1"}) {
        SCOPED_TRACE(c);
        const std::size_t mark = function_log().size();
        awg->AWG_Parser::parser(c);
        EXPECT_EQ(log_since(mark).find("AWG_Parser catches"), std::string::npos);
    }
}

TEST_F(Awg_Parser_Test, AnAwgKeywordIsAlsoHandedToTheCommonInterpreter) {
    open(awg_model(0x1000, false));
    std::size_t mark = function_log().size();
    EXPECT_EQ(awg->AWG_Parser::parser("!mux_sel 2"), 1);
    const std::string log = log_since(mark);
    const std::size_t common = log.find("DOZ_Common_Parser::parser( !mux_sel 2 )\n");
    EXPECT_NE(common, std::string::npos);
    EXPECT_LT(common, log.find("AWG_Parser catches: ( !mux_sel 2 )\n"));
    // A keyword both know runs twice: the AWG sequence, then the common one.
    bus->clear_transcript();
    EXPECT_EQ(awg->AWG_Parser::parser("m1"), 1);
    EXPECT_EQ(ep1_out(), (std::vector<std::vector<uint8_t>>{{44, 0, 0}, {42, 0, 0}, {44, 0, 0}, {42, 0, 0}}));
}

TEST_F(Awg_Parser_Test, ACommandEndsAtItsFirstLineEnd) {
    open(awg_model(0x1000, false));
    bus->clear_transcript();
    awg->AWG_Parser::parser("s3\r\ns1");
    EXPECT_EQ(hex(ep1_out().at(0)), hex(full(104, 3)));
    EXPECT_NE(function_log().find("AWG_Parser::parser( s3 )\n"), std::string::npos);
}

// Goes through AWG_CLR's own entry, which sets progress to 0 and replaces the old USB message with
// the current one.
TEST_F(Awg_Parser_Test, TheCommandEntryStartsEachCommandAfresh) {
    open(awg_model(0x1000, false));
    awg->messages.Message_usb_send("old");
    awg->parser("s1");
    EXPECT_EQ(awg->progress, 0u);
    EXPECT_EQ(awg->messages.Message_usb_get(), awg->usb.message());
    EXPECT_NE(function_log().find("AWG_CLR::parser( s1 )\n"), std::string::npos);
}

TEST_F(Awg_Parser_Test, DacControlsWithFpgaAreRegisterWrites) {
    open(awg_model(0x1700, true));
    // Starting from 0xFF shows which bits a command clears: s6 clears bits 0 and 2 to 5 of
    // register 46 and bit 2 of register 47, and the DAC reset changes bit 5 of register 25 alone.
    sim_fpga().sfr[25] = 0xFF;
    sim_fpga().sfr[46] = 0xFF;
    sim_fpga().sfr[47] = 0xFF;
    EXPECT_EQ(awg->AWG_Parser::parser("s6"), 1);
    EXPECT_EQ(sim_fpga().sfr[46], 0xC2);
    EXPECT_EQ(sim_fpga().sfr[47], 0xFB);
    EXPECT_EQ(awg->AWG_Parser::parser("@dac_reset 0"), 1);
    EXPECT_EQ(sim_fpga().sfr[25], 0xDF);
    awg->DAC_reset(1);
    EXPECT_EQ(sim_fpga().sfr[25], 0xFF);
    EXPECT_NE(function_log().find("AWG_CLR::DAC Reset::is_fpga_exist: true\n"), std::string::npos);
    // With an FPGA the selection does not go out as the packet used without one, so the module's
    // own DAC selection stays unset.
    EXPECT_FALSE(dac().dac_select.has_value());
}

}  // namespace
}  // namespace kavex_test
