// Loading a user data table from a text file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "memory/user_data.h"
#include "support/fatal.h"

using namespace kavex_test;
using DOZ::USER_DATA;

namespace {

class User_Data_Test : public Temp_Dir_Test {};

struct Table_Case {
    const char* what;
    std::string text;
    std::vector<uint32_t> expected;
};

// In the cases, separators may be blanks, commas or line ends, and text after % or within braces
// is skipped. An index with no word after it adds no entry, while a word that is not hexadecimal
// still takes its place as 0.
TEST_F(User_Data_Test, ReadsIndexAndHexWordPairs) {
    const Table_Case cases[] = {
        {"one per line", "0 1F\n1 2a\n2 FFF\n", {0x1F, 0x2A, 0xFFF}},
        {"commas and blanks", "0, 10, 1, 20,2,30", {0x10, 0x20, 0x30}},
        {"CRLF lines", "0 5\r\n1 6\r\n\r\n2 7\r\n", {5, 6, 7}},
        {"comments", "% table\n0 1 % first\n{ 1 99 }1 2\n", {1, 2}},
        {"0x prefix and wide word", "0 0x3FFFF\n1 FFFFFFFF\n", {0x3FFFF, 0xFFFFFFFF}},
        {"index without its word", "0 A\n1 B\n2", {0xA, 0xB}},
        {"not hexadecimal", "0 zz\n1 4\n", {0, 4}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "table.txt", c.text);
        USER_DATA u;
        u.prepare_data((dir / "table.txt").string());
        // This holds for the empty file too: after a load the table counts as not empty even when
        // count is 0.
        EXPECT_FALSE(u.is_empty());
        EXPECT_EQ(u.count, c.expected.size());
        EXPECT_EQ(u.data, c.expected);
    }
}

TEST_F(User_Data_Test, LogListsEveryEntry) {
    write_file(dir / "t.txt", "0 1F\n1 ABC\n2 12345\n");
    USER_DATA u;
    u.prepare_data((dir / "t.txt").string());
    // Words are padded to three hex digits and wider ones are printed in full, so 1F becomes 01F
    // and 12345 keeps its five digits.
    EXPECT_EQ(read_file(dir / "USER_DATA.log"), "00000 01F\n00001 ABC\n00002 12345\n");
    EXPECT_EQ(u.get(1), 0xABCu);
    // Index 3 is one past the last entry, and reading it gives 0.
    EXPECT_EQ(u.get(3), 0u);
}

TEST_F(User_Data_Test, EmptyUntilLoadedAndMissingFileEndsThroughFatal) {
    USER_DATA u;
    EXPECT_TRUE(u.is_empty());
    EXPECT_EQ(u.get(0), 0u);
    EXPECT_THROW(u.prepare_data((dir / "missing.txt").string()), DOZ::Fatal_Error);
}

TEST_F(User_Data_Test, LongWordsAreCutNotOverrun) {
    // The first word has 2000 digits. Its stored value is left open; what counts is that it makes
    // exactly one entry and that the next line is still read as index 1 with word 7.
    std::string text = "0 " + std::string(2000, 'F') + "\n1 7\n";
    write_file(dir / "long.txt", text);
    USER_DATA u;
    u.prepare_data((dir / "long.txt").string());
    ASSERT_EQ(u.count, 2u);
    EXPECT_EQ(u.data[1], 7u);
}

}  // namespace
