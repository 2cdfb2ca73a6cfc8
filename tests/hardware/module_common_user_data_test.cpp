/*
 * Tests the reader for user data text files and the conversion of a frequency to a 32-bit phase
 * step. Reading takes two passes: user_data_line_count finds the number of entries, then
 * read_user_data takes that count and the clock and fills the data and control tables. Header
 * lines set the type and whether numbers are hexadecimal. Type 1 stores a number as it is, type 2
 * converts it as a frequency, and adding 4 to either brings a second, control column.
 */
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "hardware/module_common_user_data.h"

using namespace DOZ;
using kavex_test::write_file;

namespace {

// Each call to file() overwrites the same u.txt and returns its path, so only the latest text can
// be read.
class User_Data_File_Test : public kavex_test::Temp_Dir_Test {
protected:
    std::string file(const std::string& text) {
        write_file(dir / "u.txt", text);
        return (dir / "u.txt").string();
    }
};

}  // namespace

TEST_F(User_Data_File_Test, Entries) {
    struct Case {
        std::string text;
        double clock;
        std::vector<uint32_t> data;
        std::vector<uint32_t> control;
    } cases[] = {
        {"#type=2\n#hex=0\n25000000\n", 100e6, {0x40000000}, {}},
        {"#type=2\n12500000.5\n", 100e6, {0x20000015}, {}},          // a fraction
        {"#type=5\n7 3\n", 1, {7}, {3}},
        {"#type=1\n7 3\n", 1, {7}, {}},                                 // no control bit: ignored
        {"#TYPE=5\n#HEX=1\n1A 2\n", 1, {0x1A}, {2}},                    // case folded
        {"#type=6\n#hex=1\n17D7840 ff\n", 100e6, {0x40000000}, {0xff}}, // hex frequency
        {"  #type=1\r\n# a note\r\n\r\n10 ;c\r\n; only a comment\r\n2{x}0\r\n-1\r\n", 1,
         {10, 20, 0xFFFFFFFF}, {}},
        {"#type=5\nabc 4\n9\n", 1, {0, 9}, {0, 0}},                     // unreadable numbers give 0
        {"#type=0\n5\n6\n", 1, {0, 0}, {}},                             // no type: stored as 0
        {"#type=9\n5\n", 1, {0}, {}},
        {"#type=abc\n5\n", 1, {0}, {}},
        {"#type=1\n99999999999\n", 1, {0x7FFFFFFF}, {}},
        {"5\n6", 1, {0, 0}, {}},                                        // no header, no end of line
    };
    for (const auto& c : cases) {
        std::string f = file(c.text);
        uint32_t n = user_data_line_count(f);
        // The count sizes the second pass, so a mismatch has to stop the test before the file is
        // read with it.
        ASSERT_EQ(n, c.data.size()) << c.text;
        auto t = read_user_data(f, n, c.clock);
        EXPECT_EQ(t.data, c.data) << c.text;
        EXPECT_EQ(t.control, c.control) << c.text;
    }
}

TEST_F(User_Data_File_Test, Counts) {
    // Lines starting with # are never entries, even when the header is unknown.
    EXPECT_EQ(user_data_line_count(file("#type=1\n#hex=0\n#x\n")), 0u);
    EXPECT_EQ(user_data_line_count(file("")), 0u);
    EXPECT_EQ(user_data_line_count((dir / "missing.txt").string()), 0u);
    EXPECT_EQ(user_data_line_count(dir.path().string()), 0u);  // a directory
}

TEST_F(User_Data_File_Test, MillionLines) {
    std::string text = "#type=1\n";
    // Every 1000 lines take 20 + 270 + 3600 = 3890 characters, so the whole text fits in the
    // reserved 4,000,000 without growing.
    text.reserve(4'000'000);
    for (int i = 0; i < 1'000'000; ++i) text += std::to_string(i % 1000) + "\n";
    std::string f = file(text);
    uint32_t n = user_data_line_count(f);
    ASSERT_EQ(n, 1'000'000u);
    auto t = read_user_data(f, n, 1);
    ASSERT_EQ(t.data.size(), n);
    // The last index, 999999, modulo 1000 is 999, so a table that lost or shifted entries would
    // not match.
    EXPECT_EQ(t.data[999'999], 999u);
}

// The result is f / clock times 2^32, reduced to 32 bits: minus a quarter turn gives 0xC0000000. A
// zero clock returns 0 and is not used as a divisor.
TEST(Phase_Increment, Table) {
    struct Case {
        double f, clock;
        uint32_t expected;
    } cases[] = {
        {25e6, 100e6, 0x40000000u},
        {-25e6, 100e6, 0xC0000000u},  // wraps like a two's complement word
        {100e6, 100e6, 0u},           // one full turn
        {1, 0, 0u},                   // no clock
        {0, 0, 0u},
    };
    for (const auto& c : cases) EXPECT_EQ(phase_increment(c.f, c.clock), c.expected) << c.f << "/" << c.clock;
}
