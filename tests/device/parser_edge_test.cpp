// The interpreter's dispatch edge cases, null-command reports, bad input,
// the test-pattern file and the log redirection.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "device/parser_fixture.h"
#include "sim/sim_hardware.h"

using namespace kavex_test;

namespace {

// dev->api_log starts null, so a test that checks the API log opens it first. api_log() reads the
// file while the stream is still open and therefore sees just what has been flushed.
class Parser_Edge_Test : public Parser_Test {
protected:
    void open_api_log() { dev->api_log = std::fopen((dir / "api.log").string().c_str(), "w"); }
    std::string api_log() const { return read_file(dir / "api.log"); }
};

}  // namespace

TEST_F(Parser_Edge_Test, UnknownCommandsAreReportedAsNullCommands) {
    open_api_log();
    // Each text passes through the ASIC and the FPGA tables without a match, so the call returns
    // 0, sends nothing and leaves a report in the message. The empty line is treated the same way.
    for (const char* text : {"m2", "", "!no_such", "@no_such 1", "%no_such", "x1", "?"}) {
        SCOPED_TRACE(text);
        mark();
        EXPECT_EQ(dev->parser(text), 0);
        EXPECT_TRUE(sent().empty());
        const std::string t = text;
        EXPECT_EQ(dev->messages.Message_function_get(), "\nNULL command: " + t);
        EXPECT_NE(logged().find("DOZ_Common_Parser::parser( " + t + " )\n"), std::string::npos);
        EXPECT_NE(logged().find("DOZ_Common_Parser::parser_fpga( " + t + " )\n"), std::string::npos);
        // A table that accepts a command logs "catches"; its absence shows that none did.
        EXPECT_EQ(logged().find("catches"), std::string::npos);
    }
    // mark() does not touch the API log, so the reports of the whole loop have piled up here in
    // order.
    EXPECT_EQ(api_log(),
              "NULL Command m2\nNULL Command \nNULL Command !no_such\nNULL Command @no_such 1\n"
              "NULL Command %no_such\nNULL Command x1\nNULL Command ?\n");
    mark();
    // Commands starting with % are also offered to the general table, which logs its own
    // null-command line.
    dev->parser("%no_such");
    EXPECT_NE(logged().find("DOZ_Common_Parser::parser_general( %no_such ) NULL Command\n"), std::string::npos);
}

TEST_F(Parser_Edge_Test, WithoutAnAsicOnlyTheServiceAndFpgaTablesAnswer) {
    // Version 0 stands for no ASIC: the ASIC table is skipped, so !arm is offered to the FPGA
    // table alone. It still returns 0, but without the null-command report in the message or the
    // API log.
    dev->common.version_asic = 0;
    open_api_log();
    EXPECT_EQ(dev->parser("!arm"), 0);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(logged(), "DOZ_Common_Parser::parser_fpga( !arm )\n");
    EXPECT_EQ(dev->messages.Message_function_get(), "");
    EXPECT_EQ(api_log(), "");

    // The command's register number is read as hexadecimal, so "11" is index 0x11.
    sim->state<DOZ::Sim::Sim_Fpga_State>().sfr[0x11] = 0x42;
    mark();
    EXPECT_EQ(dev->parser("!sfr_read 11"), 1);
    EXPECT_EQ(logged(),
              "DOZ_Common_Parser::parser_fpga( !sfr_read 11 )\nSFR[11] = 42\n"
              "DOZ_Common_Parser::parser_fpga catches: ( !sfr_read 11 )\n");
    mark();
    EXPECT_EQ(dev->parser("!bootup"), 1);
    EXPECT_EQ(sent(), (Packets{{230, 6, 0}}));
}

// A command the service table accepts never reaches parser(), and that table logs the text without
// its leading "!".
TEST_F(Parser_Edge_Test, ServiceTableComesFirst) {
    EXPECT_EQ(dev->parser("!debug_dump_ram 0 80"), 1);
    const std::string log = logged();
    EXPECT_EQ(log.find("DOZ_Common_Parser::parser("), std::string::npos);
    EXPECT_NE(log.find("DOZ_Common_Parser::parser_common0( debug_dump_ram 0 80 )\n"), std::string::npos);
}

// One blank after the keyword is the separator and the rest is kept: two blanks before "two" leave
// one. The trailing \r\n is cut off, and a missing argument clears the field.
TEST_F(Parser_Edge_Test, TextArgumentsTakeTheRestOfTheLine) {
    EXPECT_EQ(dev->parser("%eprom_id_company Kavex Test Labs"), 1);
    EXPECT_EQ(dev->common.company, "Kavex Test Labs");
    EXPECT_EQ(dev->parser("%eprom_id_model  two blanks\r\n"), 1);
    EXPECT_EQ(dev->common.model, " two blanks");
    EXPECT_EQ(dev->parser("%eprom_id_company"), 1);
    EXPECT_EQ(dev->common.company, "");
}

// A bad index still counts as a recognised command and returns 1; the refusal shows in the log.
// The -1 checks the lower bound as well as the upper one.
TEST_F(Parser_Edge_Test, MaskIndexesOutsideTheTablesChangeNothing) {
    const auto banks = dev->wave.mask_bank;
    const auto rams = dev->wave.mask_ram;
    EXPECT_EQ(dev->parser("!mask_bank 16 1"), 1);
    EXPECT_EQ(dev->parser("!mask_ram -1 5"), 1);
    EXPECT_EQ(dev->wave.mask_bank, banks);
    EXPECT_EQ(dev->wave.mask_ram, rams);
    EXPECT_NE(logged().find("Mask_Bank[16]: index out of range\n"), std::string::npos);
    EXPECT_NE(logged().find("Mask_RAM[-1]: index out of range\n"), std::string::npos);
}

TEST_F(Parser_Edge_Test, BadNumbersAndMissingArguments) {
    // Length alone is no error: ten thousand zeros and a 2 still read as 2, while ten thousand
    // nines overflow and read as 0.
    const std::string long_zero = "@div " + std::string(10000, '0') + "2";
    const std::string long_nines = "!loop_count " + std::string(10000, '9');
    // 2147483648 is one past the largest signed 32-bit value, so it already reads as 0.
    // -2147483647 is 0x80000001, whose low byte is 1. In "!sfr_write zz 12" the first field fails,
    // so the 12 is not read and both bytes are 0. "!trigger -4" is accepted but sends nothing.
    struct Case {
        std::string command;
        Packets wire;
    } cases[] = {
        // Numbers that do not fit in 32 bits count as unreadable: 0.
        {"!loop_count 4294967296", {{24, 0, 0}}},
        {"!loop_count 2147483648", {{24, 0, 0}}},
        {long_nines, {{24, 0, 0}}},
        {"!sfr_write 1FFFFFFFF 5", {{202, 23, 0, 0, 0}}},
        {"d 100000000", {full(3, {0, 0, 0})}},
        {"!trigger 99999999999", {{123, 0}}},
        // In range they are sent as their low 8 bits.
        {"!loop_count -1", {{24, 0xFF, 0}}},
        {"!loop_count -2147483647", {{24, 1, 0}}},
        {"r1 FFFFFFFF", {full(4, {0xFF, 1})}},
        {"!sfr_write 0x12 0XA5", {{202, 23, 0x12, 0xA5, 0}}},
        {long_zero, {{45, 2, 0}}},
        // Missing or unreadable: 0; after a failed field the next is not read.
        {"!sfr_write", {{202, 23, 0, 0, 0}}},
        {"!sfr_write 12", {{202, 23, 0x12, 0, 0}}},
        {"!sfr_write zz 12", {{202, 23, 0, 0, 0}}},
        {"!vref \xB5\xFF", {{60, 0, 0}}},
        {"!loop_count", {{24, 0, 0}}},
        {"k\xE9", {full(8, {0})}},
        {"!trigger x", {{123, 0}}},
        {"!trigger -4", {}},
        // A trailing newline is harmless.
        {"!loop_count 3\n", {{24, 3, 0}}},
        {"!arm\n", {{52, 1, 0}, {21, 0}}},
    };
    for (const Case& c : cases) {
        // Cuts the trace text, as two of the commands are over 10 000 characters long.
        SCOPED_TRACE(c.command.substr(0, 40));
        mark();
        EXPECT_EQ(dev->parser(c.command), 1);
        EXPECT_EQ(sent(), c.wire);
    }
    // These commands are checked through the recorded call or the log instead of the packets;
    // their missing arguments read as 0 or as an empty file name.
    mark();
    EXPECT_EQ(dev->parser("%aux_upage"), 1);
    EXPECT_EQ(dev->calls, (std::vector<std::string>{"dump_data_aux(0, 0)"}));
    EXPECT_EQ(dev->parser("!mask_bank"), 1);
    EXPECT_NE(logged().find("Mask_Bank[0]: 000\n"), std::string::npos);
    EXPECT_EQ(dev->parser("!user_file"), 1);
    EXPECT_NE(logged().find("import_user_data filename: \n"), std::string::npos);
}

TEST_F(Parser_Edge_Test, LongAndHighByteLinesAreReportedWhole) {
    open_api_log();
    const std::string long_line = "!" + std::string(10000, 'x');
    EXPECT_EQ(dev->parser(long_line), 0);
    // The message is cut to its 256-character buffer (255 characters and NUL).
    const std::string msg = dev->messages.Message_function_get();
    EXPECT_EQ(msg.size(), 255u);
    // The leading text takes 15 characters, which leaves room for 240 of the line; the API log and
    // the function log keep it whole.
    EXPECT_EQ(msg, ("\nNULL command: " + long_line).substr(0, 255));
    EXPECT_EQ(api_log(), "NULL Command " + long_line + "\n");
    EXPECT_NE(logged().find("DOZ_Common_Parser::parser( " + long_line + " )\n"), std::string::npos);

    mark();
    // Bytes from 0x80 up are negative where char is signed; they must come through the report
    // unchanged.
    const std::string high = "\xC8\xF0\x80\xFF";
    EXPECT_EQ(dev->parser(high), 0);
    EXPECT_EQ(dev->messages.Message_function_get(), "\nNULL command: " + high);
    EXPECT_TRUE(sent().empty());
    // A keyword followed by 10 000 characters still matches as a prefix.
    mark();
    // Sends the same two packets as a plain !arm.
    EXPECT_EQ(dev->parser("!arm" + std::string(10000, '\xAA')), 1);
    EXPECT_EQ(sent(), (Packets{{52, 1, 0}, {21, 0}}));
    // A null pointer is accepted and returns 0, like an unknown command.
    EXPECT_EQ(dev->parser(nullptr), 0);
}

TEST_F(Parser_Edge_Test, TestPatternFile) {
    open_api_log();
    EXPECT_EQ(dev->parser("!test"), 1);
    EXPECT_NE(logged().find("DOZ_Common_Parser -- Tset\n"), std::string::npos);
    EXPECT_EQ(api_log(), "DOZ_Common_Parser -- Test\n");
    const std::string f = read_file(dir / "tmp_word_generator.dat");
    // Builds the expected line for one lane and bit; the hex byte holds that bit of the lane's
    // eight samples, first sample lowest. Lane a starts at 0 and its other samples are odd, so bit
    // 0 gives FE.
    auto line = [](char lane, int bit, const char* v) {
        return std::string("ddrmux_8\tdm") + lane + std::to_string(bit) + "\t( ckd, ck_e, ddrmux_rst, 8'h" + v +
               ", q" + lane + "[" + std::to_string(bit) + "] );\n";
    };
    // Samples of lane a: 0, 511, 1023, ... 3583; of lane d: 383, 895, ... 3967.
    EXPECT_EQ(f.rfind(line('a', 0, "FE"), 0), 0u);
    // Bit 11 is set from 2048 up, which in lane a holds for the last three samples, 2559, 3071 and
    // 3583: E0. A blank line separates the lanes.
    EXPECT_NE(f.find(line('a', 11, "E0") + "\nddrmux_8\tdmb0\t"), std::string::npos);
    EXPECT_NE(f.find(line('d', 0, "FF")), std::string::npos);
    // In lane d the last four samples reach 2048, giving F0.
    EXPECT_EQ(f.substr(f.size() - line('d', 11, "F0").size() - 1), line('d', 11, "F0") + "\n");
    // Four lanes of 12 bits are 48 lines, plus a blank line after each lane: 52.
    EXPECT_EQ(std::count(f.begin(), f.end(), '\n'), 52);
    // Samples lie 128 apart, less one after the first: index 4 is 511, and index 32 is 128 * 32 -
    // 1 = 4095.
    EXPECT_EQ(DOZ::DOZ_Common_Parser::tmp_word_generator_get_value(32), 4095u);
}

TEST_F(Parser_Edge_Test, RedirectBySerialNumber) {
    dev->common.module_name = "AWG/620";  // a separator stays inside the output directory
    open_api_log();
    dev->parser("!arm");
    ASSERT_FALSE(dev->usb.message().empty());
    dev->redirect_by_sn();
    // The slash becomes an underscore and serial number 7 is padded to three digits.
    const std::string base = "AWG_620_SN007";
    // The old API log ends with a pointer to the new one, so a reader can follow it.
    EXPECT_EQ(api_log(), "Log has been redirected to " + base + "_API.log\n");
    EXPECT_NE(read_file(dir / "MY_LOG.log").find("Redirect to " + base + "_function\n"), std::string::npos);
    // Inside the new file the name keeps its slash and the number is not padded.
    EXPECT_EQ(read_file(dir / (base + "_API.log")),
              "USB Initialization Report:\n" + dev->usb.message() + "\nModule Name: AWG/620\nSN:7\n");
    EXPECT_TRUE(std::filesystem::exists(dir / (base + "_uPage_Manager.log")));
    EXPECT_TRUE(std::filesystem::exists(dir / (base + "_usb_phy.log")));
    EXPECT_EQ(dev->messages.Message_usb_get(), dev->usb.message());
    // Redirecting also binds the clock module, which is unbound after device_ini.
    EXPECT_TRUE(dev->clock_module.is_bound());

    // The function log and the null-command reports continue in the new files.
    dev->parser("m2");
    EXPECT_NE(read_file(dir / (base + "_function.log")).find("DOZ_Common_Parser::parser( m2 )\n"),
              std::string::npos);
    EXPECT_NE(read_file(dir / (base + "_API.log")).find("NULL Command m2\n"), std::string::npos);
    EXPECT_EQ(read_file(dir / "MY_LOG.log").find("m2"), std::string::npos);
}

TEST_F(Parser_Edge_Test, UpdateUsbMessage) {
    dev->update_usb_message();
    // The message holds at most 1023 characters; substr returns a shorter text whole, so the check
    // fits either length.
    EXPECT_EQ(dev->messages.Message_usb_get(), dev->usb.message().substr(0, 1023));
}
