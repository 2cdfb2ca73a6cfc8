// check_wave_file: the keys a waveform file does not give, with the
// defaults the reader then uses, and the keys it gives that cannot be read,
// each with its line; nothing to the warning sink or the record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <kavex/wave_file.h>
#include <kavex/warning_sink.h>

#include "common/temp_dir.h"

using kavex_test::write_file;

namespace {

// Each test puts known content into the temporary folder, runs check_wave_file on its path and
// compares the parts of the result: the keys not given, the problems and the error text. The first
// two tests go through the check helper, which turns bytes into a file. The last one needs a
// missing path, a folder and an oversized file, so it calls the function directly. The warning
// sink is state outside the fixture, set by one test and cleared at its end.
class Wave_File_Check_Test : public kavex_test::Temp_Dir_Test {
protected:
    // Every call overwrites the same in.wfa, so a result depends on its own bytes and not on the
    // case before it.
    DOZ::Wave_File_Check check(const std::string& bytes) {
        write_file(dir / "in.wfa", bytes);
        return DOZ::check_wave_file((dir / "in.wfa").string());
    }
};

// Every key the reader warns about when it is missing, and the ones it does
// not (MARKER2, RESET_T2, RESET_T3, PARA_N_U, PARA_N_D, USER_FILENAME).
TEST_F(Wave_File_Check_Test, KeysNotGivenWithTheirDefaults) {
    // Both counts are 1, so index 0 is the one parameter looked for on each side: PARA_U0 and
    // PARA_D0. Without these lines the counts default to 8 and further parameters would join the
    // list.
    const DOZ::Wave_File_Check c = check("WAVEFORM_CODE=31\nPARA_N_U=1\nPARA_N_D=1\n");
    // Missing keys do not make a file unclean: clean() holds here beside 23 entries in not_given.
    EXPECT_TRUE(c.clean());
    std::vector<std::string> keys, values;
    for (const DOZ::Wave_File_Default& d : c.not_given) {
        keys.push_back(d.key);
        values.push_back(d.value);
    }
    const std::vector<std::string> want = {
        "NAME",           "DATALENGTH",        "MEMORYDEPTH",     "DELAY",           "MARKER1",
        "MARKER[0].start", "MARKER[0].width",  "MARKER[0].enabled", "MARKER[0].polarity", "MARKER[1].start",
        "MARKER[1].width", "MARKER[1].enabled", "MARKER[1].polarity", "MARKER[2].start", "MARKER[2].width",
        "MARKER[2].enabled", "MARKER[2].polarity", "CHIRP1",       "CHIRP2",          "CHIRP3",
        "RESET_T1",       "PARA_U0",           "PARA_D0"};
    // Order and length are compared too, and the indexes below rest on them: five keys come before
    // MARKER[0].start, so its polarity is at 5 + 3 = 8, and CHIRP2 is at 5 + 12 + 1 = 18.
    EXPECT_EQ(keys, want);
    // The defaults of the waveform file format.
    EXPECT_EQ(values[0], "No_Name");
    EXPECT_EQ(values[1], "0x10");      // DATALENGTH
    EXPECT_EQ(values[8], "1");         // MARKER[0].polarity
    EXPECT_EQ(values[18], "0x10000000");  // CHIRP2
    EXPECT_EQ(values[22], "1");        // PARA_D0
}

TEST_F(Wave_File_Check_Test, KeysThatCannotBeReadAsWritten) {
    const std::string ok = "NAME=w\nWAVEFORM_CODE=1\n";
    // The number base belongs to the key: 0x400 is fine for DATALENGTH, while the decimal
    // WAVEFORM_CODE gets only the 0 of 0x1F. In these cases the note about first digits goes with
    // values that begin with usable digits; zz has none, and 100000000 is 2^32 in hexadecimal, one
    // more than 32 bits hold. An unclosed brace gives a single problem on the brace's own line,
    // under the first key it hides.
    struct {
        const char* name;
        std::string bytes;
        std::vector<DOZ::Wave_File_Problem> problems;
    } cases[] = {
        {"letters", ok + "DATALENGTH=zz\n", {{3, "DATALENGTH", "DATALENGTH=zz is not a hexadecimal number"}}},
        {"0x and blanks are numbers", ok + "DATALENGTH=0x400  \nMARKER[0].enabled=+1\nPARA_N_D=1\nPARA_D0=+1.5E+06\n", {}},
        {"trailing letters", ok + "DELAY=12 samples\n",
         {{3, "DELAY", "DELAY=12 samples is not a hexadecimal number (the reader takes its first digits only)"}}},
        {"a decimal key", "WAVEFORM_CODE=0x1F\n",
         {{1, "WAVEFORM_CODE", "WAVEFORM_CODE=0x1F is not a decimal number (the reader takes its first digits only)"}}},
        {"a flag", ok + "MARKER[1].enabled=yes\n",
         {{3, "MARKER[1].enabled", "MARKER[1].enabled=yes is not a decimal number"}}},
        {"a real", ok + "PARA_N_D=2\nPARA_D1=1,5\n",
         {{4, "PARA_D1", "PARA_D1=1,5 is not a real number (the reader takes its first digits only)"}}},
        {"too large", ok + "DATALENGTH=100000000\n",
         {{3, "DATALENGTH", "DATALENGTH=100000000 is not a hexadecimal number"}}},
        {"the first of two counts", ok + "DELAY=5\n; a comment\nDELAY=zz\n", {}},
        {"an open brace", ok + "{ a comment\nDATALENGTH=10\n; a line comment\nDELAY=0\n",
         {{3, "DATALENGTH",
           "a '{' that is never closed: the reader skips the rest of the file, DATALENGTH and 1 more key(s)"}}},
        {"a closed brace", ok + "{ a\ncomment }\nDATALENGTH=10\n", {}},
        {"a NUL byte", ok + "DATALENGTH=1" + std::string(1, '\0') + "0\n",
         {{3, "DATALENGTH", "a NUL byte in DATALENGTH's line: the reader ends its value there"}}},
        {"cut short", ok + "DATALENGTH=1", {{3, "DATALENGTH", "DATALENGTH's line ends without a line end: the file looks cut short"}}},
        {"a last comment without its line end", ok + "; the end", {}},
        {"CR LF lines", "NAME=w\r\nWAVEFORM_CODE=1\r\nDELAY=q\r\n", {{3, "DELAY", "DELAY=q is not a hexadecimal number"}}},
        // Line order, whichever key the reader looks up first.
        {"two", "DELAY=x\nWAVEFORM_CODE=z\n",
         {{1, "DELAY", "DELAY=x is not a hexadecimal number"},
          {2, "WAVEFORM_CODE", "WAVEFORM_CODE=z is not a decimal number"}}},
    };
    // A set sink hears nothing of a check.
    std::vector<std::string> warned;
    DOZ::set_warning_sink([&warned](std::string_view l) { warned.emplace_back(l); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DOZ::Wave_File_Check got = check(c.bytes);
        // A file with bad values was still read, so error stays empty and the findings are in
        // problems.
        EXPECT_EQ(got.error, "");
        // A wrong count has to stop the test here, because the loop indexes got.problems by the
        // expected size.
        ASSERT_EQ(got.problems.size(), c.problems.size());
        for (std::size_t i = 0; i < c.problems.size(); ++i) {
            EXPECT_EQ(got.problems[i].line, c.problems[i].line);
            EXPECT_EQ(got.problems[i].key, c.problems[i].key);
            EXPECT_EQ(got.problems[i].text, c.problems[i].text);
        }
    }
    // The lambda refers to the local vector warned, so the sink is cleared before that vector goes
    // out of scope.
    DOZ::set_warning_sink(nullptr);
    EXPECT_TRUE(warned.empty());
}

TEST_F(Wave_File_Check_Test, FilesThatCannotBeReadAtAll) {
    // The folder carries the waveform suffix, so its name alone does not give it away.
    std::filesystem::create_directories(dir / "folder.wfa");
    // 1024 * 1024 + 1 = 1048577 bytes, one above the limit quoted in the expected message.
    write_file(dir / "big.wfa", std::string(1024 * 1024 + 1, '\n'));
    EXPECT_EQ(DOZ::check_wave_file((dir / "none.wfa").string()).error,
              "cannot read the waveform file " + (dir / "none.wfa").string());
    EXPECT_EQ(DOZ::check_wave_file((dir / "folder.wfa").string()).error,
              (dir / "folder.wfa").string() + " is a folder, not a waveform file");
    EXPECT_EQ(DOZ::check_wave_file((dir / "big.wfa").string()).error,
              (dir / "big.wfa").string() + " is no waveform file: it has 1048577 bytes (at most 1048576)");
}

}  // namespace
