#include <gtest/gtest.h>

#include <algorithm>

#include "common/temp_dir.h"
#include "firmware/intel_hex.h"
#include "toolchain.h"

using DOZ::parse_intel_hex;

namespace {
// Has no line end, so that a row can add its own or none.
const char* END = ":00000001FF";
}

TEST(Intel_Hex, AcceptedFiles) {
    struct Case {
        std::string text;
        size_t records;
    } cases[] = {
        {std::string(":0300300002337A1E\n") + END + "\n", 2},
        {std::string(":0300300002337A1E\r\n") + END + "\r\n", 2},        // CRLF
        {std::string(":0300300002337A1E\r") + END, 2},                    // CR, no final line end
        {std::string(":0300300002337a1e\n") + END + "\n", 2},             // lower case
        {std::string("\n  \n :0300300002337A1E \t\n\n") + END + "\n", 2}, // blanks and blank lines
        {std::string(":020000040000FA\n:020000020000FC\n") + END + "\n", 3},
        {std::string(":00010000FF\n") + END + "\n", 2},                    // empty data record
        // Records in any order, side by side but not on each other.
        {std::string(":0100120011DC\n:020010001122BB\n:01000F00FFF1\n") + END + "\n", 4},
        // Padding after the end: blanks, blank lines, NUL and Ctrl-Z.
        {std::string(":0300300002337A1E\n") + END + "\n \t\n\r\n" + std::string("\0\0\x1a", 3), 2},
    };
    for (const auto& c : cases) {
        auto f = parse_intel_hex(c.text);
        ASSERT_TRUE(f.ok) << c.text << ": " << f.error;
        EXPECT_EQ(f.records.size(), c.records) << c.text;
        EXPECT_EQ(f.records.back().type, 0x01);
    }
    auto f = parse_intel_hex(cases[3].text);
    EXPECT_EQ(f.records[0].address, 0x0030);
    EXPECT_EQ(f.records[0].data, (std::vector<uint8_t>{0x02, 0x33, 0x7A}));
    EXPECT_EQ(f.records[0].text, "0300300002337a1e");
    EXPECT_EQ(f.records[1].line, 2);
}

TEST(Intel_Hex, RefusedFiles) {
    std::string long_line = ":" + std::string(999, '0');
    struct Case {
        std::string text;
        int line;
        const char* error_part;
    } cases[] = {
        {std::string(":0300300002337A1F\n") + END, 1, "bad checksum 1F (expected 1E)"},
        {":03003000023", 1, "malformed record"},                               // cut mid-record
        {":0300300002337A1E\n:0300300002", 2, "does not match"},
        {":0300300002337A1E\n", 0, "no end-of-file record"},                    // cut after a record
        {"", 0, "no end-of-file record"},
        {long_line + "\n" + END, 1, "malformed record"},                           // 1000 characters
        {":" + std::string(998, '0') + "\n" + END, 1, "does not match"},
        {std::string(":03003000G2337A1E\n") + END, 1, "non-hex character 'G'"},
        {std::string(":0300300002337A1E\n:020000021000EC\n") + END, 2, "extended address 1000 is not 0"},
        {std::string(":020000040001F9\n") + END, 1, "extended address 0001 is not 0"},
        {std::string(":0100000300FC\n") + END, 1, "start address record with 1 bytes"},
        {std::string(":0100000500FA\n") + END, 1, "start address record with 1 bytes"},
        {std::string(":0100000600F9\n") + END, 1, "record type 06 not supported"},
        {std::string(":02FFFF00AABB9B\n") + END, 1, "runs past FFFF"},
        {std::string("x:0300300002337A1E\n") + END, 1, "text outside a record ('x')"},
        {std::string(":\n") + END, 1, "malformed record (0 hex digits)"},
        {std::string(":0400300002337A1E\n") + END, 1, "byte count 4 does not match"},
        {std::string(":0300300002337A1E\x01\n") + END, 1, "non-hex character 0x01"},
        // Bytes at the same address: 0011 is in both.
        {std::string(":020010001122BB\n:0100110011DD\n") + END, 2, "data at 0011..0011 overlaps the data of line 1 at 0011"},
        {std::string(":0100110011DD\n\n:020010001122BB\n") + END, 3, "data at 0010..0011 overlaps the data of line 1 at 0011"},
        // Anything after the end record would never be loaded.
        {std::string(END) + "\n:0300300002337A1E\n", 2, "a record after the end-of-file record (line 1)"},
        {std::string(":0300300002337A1E\n") + END + "\n\n" + END + "\n", 4, "a record after the end-of-file record (line 2)"},
        {std::string(END) + "\nrubbish after the end", 2, "text after the end-of-file record (line 1)"},
        {std::string(END) + "\n" + std::string(DOZ::HEX_FILE_MAX, '\n'), 0, "more than 16777216 bytes"},
    };
    for (const auto& c : cases) {
        auto f = parse_intel_hex(c.text);
        EXPECT_FALSE(f.ok) << c.text;
        EXPECT_TRUE(f.records.empty());
        EXPECT_EQ(f.error_line, c.line) << c.text;
        EXPECT_NE(f.error.find(c.error_part), std::string::npos) << c.text << " -> " << f.error;
    }
}

TEST(Intel_Hex, ImageHoldsEveryRecordsBytes) {
    auto f = parse_intel_hex(":020010001122BB\n:01001200FFEE\n:00000001FF\n");
    ASSERT_TRUE(f.ok) << f.error;
    auto img = DOZ::hex_image(f);
    EXPECT_EQ(img.bytes[0x10], 0x11);
    EXPECT_EQ(img.bytes[0x11], 0x22);
    EXPECT_EQ(img.bytes[0x12], 0xFF);
    EXPECT_TRUE(img.written[0x12]);
    EXPECT_FALSE(img.written[0x13]);
}

// The loader sends records from 0x2000 up with request 0xA3, which the
// controller's own loader does not answer; a record is routed by its start.
TEST(Intel_Hex, DataTheLoaderCannotWrite) {
    struct Case {
        std::string text;
        DOZ::Hex_Loader loader;
        int line;  // 0: accepted
    } cases[] = {
        {std::string(":011FFF00AA37\n") + END, DOZ::Hex_Loader::controller, 0},
        {std::string(":0300300002337A1E\n:01200000558A\n") + END, DOZ::Hex_Loader::controller, 2},
        {std::string(":0230000055AACF\n") + END, DOZ::Hex_Loader::controller, 1},
        {std::string(":0230000055AACF\n") + END, DOZ::Hex_Loader::downloader, 0},
        // Starting below 0x2000 it goes with 0xA0, whatever its length.
        {std::string(":021FFF0055AAE1\n") + END, DOZ::Hex_Loader::controller, 0},
        // Records that carry no data go nowhere.
        {std::string(":00300000D0\n") + END, DOZ::Hex_Loader::controller, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto f = parse_intel_hex(c.text);
        ASSERT_TRUE(f.ok) << f.error;
        DOZ::check_hex_loader(f, c.loader);
        EXPECT_EQ(f.ok, c.line == 0) << f.error;
        EXPECT_EQ(f.error_line, c.line);
        if (c.line) {
            EXPECT_TRUE(f.records.empty());
            EXPECT_EQ(f.error.rfind("line " + std::to_string(c.line) + ": data at ", 0), 0u) << f.error;
        }
    }
}

TEST(Intel_Hex, ToolchainFileMatchesSrecCat) {
    kavex_test::Temp_Dir dir;
    auto t = kavex_test::make_toolchain_hex(dir.path());
    ASSERT_EQ(t.error, "");
    auto f = parse_intel_hex(kavex_test::read_file(t.hex));
    ASSERT_TRUE(f.ok) << f.error;
    auto img = DOZ::hex_image(f);
    // The reference has 0 in its holes, so hex_image must put 0 there too. The comparison takes
    // its length from img.bytes and relies on the empty t.error above, which vouches for 0x10000
    // reference bytes.
    EXPECT_TRUE(std::equal(img.bytes.begin(), img.bytes.end(), t.image.begin()));
    EXPECT_TRUE(img.written[0x0100] && img.written[0x3000] && img.written[0x3000 + 699]);
}
