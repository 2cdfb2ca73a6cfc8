/*
 * Checks how the identity block inside a firmware image is read into fields and written back. The
 * tests assemble images from PREFIX, BLOCK and SUFFIX, write them through the fixture, call
 * get_info and then compare the fields or the file that save_as produces. save_as builds on the
 * image that get_info read before, so without a readable image or a marker it returns false and
 * creates no file. The saved image keeps the input's size, because each text stays within the room
 * its old value had.
 */
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "firmware/fw_info.h"

using DOZ::FW_Info;
using kavex_test::read_file;
using kavex_test::write_file;

namespace {

// The length is passed explicitly because the literals contain NUL bytes, at which the plain
// string constructor would stop.
std::string S(const char* s, size_t n) { return std::string(s, n); }

// An image: bytes before the block (a false start of the marker, NULs and
// high bytes), the block, then bytes after it.
const std::string PREFIX = S("\x02\x00\xff" "PiLo" "x;%{}\r\n", 14);
// Texts end in a NUL and numbers take one byte each. The literal is split after the numbers
// because a hex escape swallows every hex digit that follows: "\x05" joined to "ABCDEFGH" would
// become one oversized escape. The sum of lengths follows the pieces in order and must change with
// them.
const std::string BLOCK = S("PiLoT"
                            "FWNAME\0" "fwalias\0" "\x03\x04\xfe\x05"
                            "ABCDEFGH\0" "devalias\0" "\x11\x12\x13\x14"
                            "Maker\0" "\x0a\x02\x1c\x01\x02", 5 + 7 + 8 + 4 + 9 + 9 + 4 + 6 + 5);
// A second marker after the block checks that the first one is used and that save_as leaves later
// bytes alone.
const std::string SUFFIX = S("\x00\x00tail PiLoT\xc2\x00", 14);

class FW_Info_Test : public kavex_test::Temp_Dir_Test {
protected:
    std::string image(const std::string& bytes, const std::string& name = "img.iic") {
        write_file(dir / name, bytes);
        return (dir / name).string();
    }
};

}  // namespace

TEST_F(FW_Info_Test, GetInfoReadsEveryItem) {
    FW_Info fi;
    std::string f = image(PREFIX + BLOCK + SUFFIX);
    fi.get_info(f);
    EXPECT_EQ(fi.file_name, f);
    EXPECT_EQ(fi.fw_name, "FWNAME");
    EXPECT_EQ(fi.fw_alias, "fwalias");
    EXPECT_EQ(fi.fw_version, 3);
    EXPECT_EQ(fi.fw_subversion, 4);
    EXPECT_EQ(fi.fw_cat, -2);  // signed byte
    EXPECT_EQ(fi.fw_aux, 5);
    EXPECT_EQ(fi.dev_name, "ABCDEFGH");
    EXPECT_EQ(fi.dev_alias, "devalias");
    EXPECT_EQ(fi.dev_cat, 0x11);
    EXPECT_EQ(fi.dev_subcat, 0x12);
    EXPECT_EQ(fi.dev_aux, 0x13);
    EXPECT_EQ(fi.dev_sn, 0x14);
    EXPECT_EQ(fi.company, "Maker");
    EXPECT_EQ(fi.year, 10);
    EXPECT_EQ(fi.month, 2);
    EXPECT_EQ(fi.day, 28);
    EXPECT_EQ(fi.extra1, 1);
    EXPECT_EQ(fi.extra2, 2);
}

// A fresh object has absent texts, not empty ones, and a month and day of 1.
TEST_F(FW_Info_Test, InitialValues) {
    FW_Info fi;
    EXPECT_FALSE(fi.file_name || fi.fw_name || fi.fw_alias || fi.dev_name || fi.dev_alias || fi.company);
    EXPECT_EQ(fi.year, 0);
    EXPECT_EQ(fi.month, 1);
    EXPECT_EQ(fi.day, 1);
    EXPECT_EQ(fi.extra1, 0xAB);
    EXPECT_EQ(fi.extra2, 0xCD);
}

TEST_F(FW_Info_Test, SaveAsKeepsFieldLengthsAndEveryOtherByte) {
    struct Case {
        std::string dev_name;
        std::string expected_field;  // the 8 characters of the device name field
    } cases[] = {
        {"LONGER_NAME1", "LONGER_N"},        // 12 characters cut to the old 8
        {"abc", S("abc\0\0\0\0\0", 8)},      // 3 characters and 5 NULs
        {"", S("\0\0\0\0\0\0\0\0", 8)},
    };
    for (const auto& c : cases) {
        FW_Info fi;
        fi.get_info(image(PREFIX + BLOCK + SUFFIX));
        fi.fw_name = "NEWFW";
        fi.fw_alias = "x";
        fi.fw_version = 99;  // not written back
        fi.dev_name = c.dev_name;
        fi.dev_alias.reset();  // absent: all NULs
        fi.dev_cat = 0xA1, fi.dev_subcat = 0xA2, fi.dev_aux = 0xA3, fi.dev_sn = 0xA4;
        fi.company = "Kavex";
        fi.year = 21, fi.month = 12, fi.day = 31, fi.extra1 = 0, fi.extra2 = 0xFF;
        ASSERT_TRUE(fi.save_as("out.iic"));
        // The old text and its NUL set each field's room: "NEWFW" gets two NULs to fill the 7
        // bytes of "FWNAME". The ten NULs after the device name are its terminator and the 9 bytes
        // of the absent alias.
        std::string expected = PREFIX +
                               S("PiLoT"
                                 "NEWFW\0\0" "x\0\0\0\0\0\0\0" "\x03\x04\xfe\x05",
                                 5 + 7 + 8 + 4) +
                               c.expected_field + S("\0\0\0\0\0\0\0\0\0\0", 10) +
                               S("\xa1\xa2\xa3\xa4" "Kavex\0" "\x15\x0c\x1f\x00\xff", 15) + SUFFIX;
        std::string out = read_file(dir / "out.iic");  // below the output directory
        EXPECT_EQ(out.size(), (PREFIX + BLOCK + SUFFIX).size());
        EXPECT_EQ(out, expected) << c.dev_name;
    }
}

// A failed read reports through the name and alias fields and leaves the others as the last good
// read set them, so fw_name alone can hold a message instead of a name.
TEST_F(FW_Info_Test, MissingFile) {
    FW_Info fi;
    std::string f = image(PREFIX + BLOCK);
    fi.get_info(f);
    fi.get_info((dir / "missing.iic").string());
    EXPECT_EQ(fi.file_name, f);  // unchanged
    EXPECT_EQ(fi.fw_name, "Can not find the firmware");
    EXPECT_EQ(fi.fw_alias, (dir / "missing.iic").string());
    EXPECT_EQ(fi.dev_name, "ABCDEFGH");

    FW_Info never_read;
    EXPECT_FALSE(never_read.save_as("out.iic"));
    EXPECT_EQ(never_read.fw_name, "Can not find the firmware");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.iic"));
}

TEST_F(FW_Info_Test, ImageWithoutMarkerChangesNothingAndWritesNothing) {
    FW_Info fi;
    fi.dev_name = "kept";
    fi.get_info(image(PREFIX + "no block here"));
    EXPECT_EQ(fi.dev_name, "kept");
    EXPECT_FALSE(fi.fw_name.has_value());
    EXPECT_FALSE(fi.save_as("out.iic"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.iic"));
    EXPECT_NE(read_file(dir / "FW_Info.log").find("no identity block"), std::string::npos);
}

TEST_F(FW_Info_Test, TruncatedBlockAndLongText) {
    // A block cut inside the device alias: the missing items read empty / 0,
    // and save_as still writes exactly the input's bytes count.
    std::string cut = PREFIX + BLOCK.substr(0, 5 + 7 + 8 + 4 + 9 + 3);
    FW_Info fi;
    fi.get_info(image(cut));
    EXPECT_EQ(fi.dev_name, "ABCDEFGH");
    EXPECT_EQ(fi.dev_alias, "dev");
    EXPECT_EQ(fi.company, "");
    EXPECT_EQ(fi.dev_sn, 0);
    ASSERT_TRUE(fi.save_as("out.iic"));
    EXPECT_EQ(read_file(dir / "out.iic").size(), cut.size());

    // The name is cut to 1011 characters, but reading resumes after its NUL, so the alias is still
    // found in the right place.
    std::string big(5000, 'N');
    fi.get_info(image(PREFIX + "PiLoT" + big + S("\0a\0", 3)));
    EXPECT_EQ(fi.fw_name->size(), 1011u);
    EXPECT_EQ(fi.fw_alias, "a");
}
