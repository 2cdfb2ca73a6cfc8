/*
 * Exercises the waveform record WF mostly through its text file: a record is filled, saved, parsed
 * back and compared, or hand-written bytes go to the parser and the fields and log lines it leaves
 * are checked. WF_Test adds a temporary directory and two helpers: at() points a record at a file
 * there, and read() stores bytes as in.wfa and parses them into a copy of a start record. Log_File
 * captures what a record prints, so it has to outlive each call that logs. A record needs its
 * directory and file name before save_file() or analyze() can reach a file.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "support/fatal.h"
#include "wavefiles/wf.h"

using DOZ::WF;
using kavex_test::read_file;
using kavex_test::write_file;

namespace {

// A log file a record writes into; text() returns what was written so far.
class Log_File {
public:
    // path_ is declared before file_ and set in the initialiser list, so the name is ready when
    // the body opens it. Mode "w+" empties an existing file, which lets loops reuse wf.log and
    // still start each case with an empty log.
    explicit Log_File(std::filesystem::path p) : path_(std::move(p)) {
        file_ = std::fopen(path_.c_str(), "w+");
    }
    // fclose on a null pointer is undefined, so a failed open must skip it.
    ~Log_File() {
        if (file_ != nullptr) std::fclose(file_);
    }
    // The stream stays owned by this object, which closes it; a record that was given the pointer
    // must not log once the Log_File is gone.
    std::FILE* get() const { return file_; }
    // The file is read back by name, apart from file_, so text still held in the stdio buffer has
    // to be flushed first or the newest lines would be missing.
    std::string text() const {
        std::fflush(file_);
        return read_file(path_);
    }

private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

class WF_Test : public kavex_test::Temp_Dir_Test {
protected:
    // A record pointing at dir/name.
    WF at(const std::string& name) {
        WF wf;
        // This overload of ini takes the place of the file; the one with two numbers, as in ini(2,
        // 3), sets the parameter counts instead.
        wf.ini(dir.path().string(), name);
        return wf;
    }
    // Reads bytes as a waveform file into a record that starts from `wf`.
    WF read(const std::string& bytes, WF wf = WF()) {
        // wf arrives by value, so the caller's start record is not changed. The language's own
        // copy keeps the log pointer, which is how tests capture the parser's output; WF::copy, in
        // contrast, leaves log out.
        write_file(dir / "in.wfa", bytes);
        wf.ini(dir.path().string(), "in.wfa");
        wf.analyze();
        return wf;
    }
};

// Compares what the file stores. Directory, file name, channel, log and data_length_offset are
// left out because no line of the file carries them. The parameter arrays are compared over all
// eight slots, also those past the stored count, so callers must see to it that the unused slots
// agree.
void expect_same_record(const WF& got, const WF& want) {
    EXPECT_EQ(got.code, want.code);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.data_length, want.data_length);
    EXPECT_EQ(got.memory_depth, want.memory_depth);
    EXPECT_EQ(got.delay, want.delay);
    EXPECT_EQ(got.marker1, want.marker1);
    EXPECT_EQ(got.marker2, want.marker2);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(got.marker[n].start, want.marker[n].start);
        EXPECT_EQ(got.marker[n].width, want.marker[n].width);
        EXPECT_EQ(got.marker[n].enabled, want.marker[n].enabled);
        EXPECT_EQ(got.marker[n].polarity, want.marker[n].polarity);
    }
    EXPECT_EQ(got.user_filename, want.user_filename);
    EXPECT_EQ(got.para_n_u, want.para_n_u);
    EXPECT_EQ(got.para_n_d, want.para_n_d);
    EXPECT_EQ(got.para_u, want.para_u);
    EXPECT_EQ(got.para_d, want.para_d);
    EXPECT_EQ(got.chirp1, want.chirp1);
    EXPECT_EQ(got.chirp2, want.chirp2);
    EXPECT_EQ(got.chirp3, want.chirp3);
    EXPECT_EQ(got.reset_t1, want.reset_t1);
    EXPECT_EQ(got.reset_t2, want.reset_t2);
    EXPECT_EQ(got.reset_t3, want.reset_t3);
}

}  // namespace

// These values differ from the ones the parser fills in for missing keys: delay is 0 here but 16
// after an empty file, marker2 10 against 8, chirp2 0x2000000 against 0x10000000, marker width 8
// against 0. A change to one set must not be carried over to the other.
TEST(WF_Record, ConstructionValues) {
    WF wf;
    EXPECT_EQ(wf.code, 0);
    EXPECT_FALSE(wf.name || wf.filename || wf.dir || wf.user_filename);
    EXPECT_EQ(wf.memory_depth, 16u);
    EXPECT_EQ(wf.data_length, 16u);
    EXPECT_EQ(wf.data_length_offset, 0x146u);
    EXPECT_EQ(wf.delay, 0u);
    EXPECT_EQ(wf.marker1, 0u);
    EXPECT_EQ(wf.marker2, 10u);
    for (const auto& m : wf.marker) {
        EXPECT_EQ(m.start, 0u);
        EXPECT_EQ(m.width, 8u);
        EXPECT_TRUE(m.enabled);
        EXPECT_FALSE(m.polarity);
    }
    EXPECT_EQ(wf.log, nullptr);
    EXPECT_EQ(wf.para_n_u, 8);
    EXPECT_EQ(wf.para_n_d, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(wf.para_u[i], 1u);
        EXPECT_EQ(wf.para_d[i], 1.0);
    }
    EXPECT_EQ(wf.chirp1, 0x1000000u);
    EXPECT_EQ(wf.chirp2, 0x2000000u);
    EXPECT_EQ(wf.chirp3, 0x1000000u);
    EXPECT_EQ(wf.reset_t1, 0u);
    EXPECT_EQ(wf.reset_t2, 5u);
    EXPECT_EQ(wf.reset_t3, 3u);
    EXPECT_EQ(wf.channel, 0);
}

// Pins the file format byte by byte. Number bases are mixed: the code and the two counts are
// decimal, while lengths, delay, markers, unsigned parameters, chirps and resets are hexadecimal,
// so 256 stays 256 but 0x4000 becomes 00004000. Marker start and width carry no leading zeros, and
// flags are 0 or 1.
TEST_F(WF_Test, SaveFileWritesTheLinesInOrder) {
    WF wf = at("sine.wfa");
    wf.set_name("Sine 1");
    // USER_FILENAME is written for code 256; with code 2 the line is left out even if the field is
    // set, as a later test shows.
    wf.code = 256;
    wf.user_filename = "user.dat";
    wf.data_length = 0x4000;
    wf.memory_depth = 0x8000;
    wf.delay = 0x20;
    wf.marker1 = 0x10;
    wf.marker2 = 0x40;
    // The order is start, width, enabled, polarity. marker[1] stays as constructed, which gives
    // the 0, 8, 1, 0 in its four lines.
    wf.marker[0] = {0x100, 0x20, false, true};
    wf.marker[2].start = 0xABCDEF;
    wf.ini(2, 3);
    // With counts 2 and 3, only para_u[0..1] and para_d[0..2] may be written. The 7s and 9s fill
    // the slots beyond and would show up in the text if the counts were ignored.
    wf.para_u = {0xDEADBEEF, 64, 7, 7, 7, 7, 7, 7};
    wf.para_d = {1.5, -2.25e-7, 1e300, 9, 9, 9, 9, 9};
    wf.chirp1 = 1;
    wf.channel = 1;
    Log_File log(dir / "wf.log");
    wf.log = log.get();
    wf.save_file();

    const std::string path = (dir / "sine.wfa").string();
    EXPECT_EQ(log.text(), "Save File " + path + "\n");
    // Doubles have nine decimals and are padded to 16 characters: 1.5 gives 15 characters and so
    // one leading blank, the minus sign of -2.25e-7 fills that place, and the three-digit exponent
    // of 1e300 does too.
    EXPECT_EQ(read_file(dir / "sine.wfa"),
              "NAME=Sine 1\n"
              "WAVEFORM_CODE=256\n"
              "DATALENGTH=00004000\n"
              "MEMORYDEPTH=00008000\n"
              "DELAY=00000020\n"
              "MARKER1=00000010\n"
              "MARKER2=00000040\n"
              "MARKER[0].start=100\n"
              "MARKER[0].width=20\n"
              "MARKER[0].enabled=0\n"
              "MARKER[0].polarity=1\n"
              "MARKER[1].start=0\n"
              "MARKER[1].width=8\n"
              "MARKER[1].enabled=1\n"
              "MARKER[1].polarity=0\n"
              "MARKER[2].start=ABCDEF\n"
              "MARKER[2].width=8\n"
              "MARKER[2].enabled=1\n"
              "MARKER[2].polarity=0\n"
              "USER_FILENAME=user.dat\n"
              "PARA_N_U=2\n"
              "PARA_U0=DEADBEEF\n"
              "PARA_U1=00000040\n"
              "PARA_N_D=3\n"
              "PARA_D0= 1.500000000E+00\n"
              "PARA_D1=-2.250000000E-07\n"
              "PARA_D2=1.000000000E+300\n"  // 16 characters: no padding
              "CHIRP1=00000001\n"
              "CHIRP2=02000000\n"
              "CHIRP3=01000000\n"
              "RESET_T1=00000000\n"
              "RESET_T2=00000005\n"
              "RESET_T3=00000003\n");
}

TEST_F(WF_Test, RoundTripGivesBackEveryStoredField) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*fill)(WF&);
    };
    const Case cases[] = {
        {"zero values",
         [](WF& w) {
             w.code = 0;
             w.set_name("zero");
             w.data_length = w.memory_depth = w.delay = w.marker1 = w.marker2 = 0;
             for (auto& m : w.marker) m = {0, 0, false, false};
             w.para_u.fill(0);
             w.para_d.fill(0.0);
             w.chirp1 = w.chirp2 = w.chirp3 = 0;
             w.reset_t1 = w.reset_t2 = w.reset_t3 = 0;
         }},
        {"full-width values",
         [](WF& w) {
             // The code is signed and decimal, so the lowest value has to come back from the text
             // -2147483648.
             w.code = std::numeric_limits<int32_t>::min();
             w.set_name("full");
             w.data_length = w.memory_depth = w.delay = w.marker1 = w.marker2 = 0xFFFFFFFF;
             for (auto& m : w.marker) m = {0xFFFFFFFF, 0xFFFFFFFF, true, true};
             w.para_u.fill(0xFFFFFFFF);
             // Each value has to survive ten significant digits. 123456789.0 is stored exactly as
             // 1.234567890E+08, and the smallest subnormal, written as -4.940656458E-324, rounds
             // back to itself. A value such as 1.0 / 3 would not compare equal after the trip.
             w.para_d = {1e308, -1e308, 1e-300, -5e-324, 123456789.0, -0.5, 2.5e10, 7.0};
             w.chirp1 = w.chirp2 = w.chirp3 = 0xFFFFFFFF;
             w.reset_t1 = w.reset_t2 = w.reset_t3 = 0xFFFFFFFF;
         }},
        {"largest code, 12 parameters of each kind",
         [](WF& w) {
             w.code = std::numeric_limits<int32_t>::max();
             w.set_name("twelve");
             // A count may exceed the eight slots the arrays have. The 12 itself is stored and
             // comes back, but filling must stop at slot 7.
             w.ini(12, 12);
             for (int i = 0; i < 8; ++i) {
                 // Every slot gets its own repeated digit, from 0 up to 0x77777777, so two swapped
                 // slots would be noticed.
                 w.para_u[i] = 0x11111111u * static_cast<uint32_t>(i);
                 w.para_d[i] = -1.25 * i;
             }
         }},
        {"empty name, no parameters",
         [](WF& w) {
             w.set_name("");
             w.ini(0, 0);
         }},
        {"long name with spaces and key texts",
         [](WF& w) {
             // The name is 38 + 900 + 5 = 943 characters long, below the 1022 the parser keeps, so
             // nothing may be cut. The key texts inside must not be taken for keys, and the
             // trailing blank must survive.
             w.set_name("DELAY MARKER1 WAVEFORM_CODE PARA_N_U= " + std::string(900, 'x') + " end ");
             w.delay = 3;
         }},
        {"user-defined, with file name",
         [](WF& w) {
             w.code = 256;
             w.set_name("user");
             w.user_filename = "C:\\data\\user 1.dat";
         }},
        {"user-defined, empty file name",
         [](WF& w) {
             w.code = 256;
             w.set_name("user");
             w.user_filename = "";
         }},
        {"negative code, odd counts",
         [](WF& w) {
             w.code = -7;
             w.set_name("neg");
             w.ini(3, 1);
             w.para_u[0] = 0xA;
             w.para_d[0] = 3.0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WF src = at("rt.wfa");
        c.fill(src);
        src.save_file();

        // The reader starts from other values, so every field must come from the file.
        WF got;
        got.ini(dir.path().string(), "rt.wfa");
        got.code = 99;
        got.data_length = got.memory_depth = got.delay = got.marker1 = got.marker2 = 77;
        // In each case the three markers of src share their flags, so the opposite of marker[0] is
        // a wrong start value for all of them.
        for (auto& m : got.marker) m = {77, 77, !src.marker[0].enabled, !src.marker[0].polarity};
        // For codes other than 256 the file has no such line, and src has no user file either, so
        // the parser must clear this text rather than keep it.
        got.user_filename = "stale";
        got.chirp1 = got.chirp2 = got.chirp3 = got.reset_t1 = got.reset_t2 = got.reset_t3 = 77;
        // Slots past the count are not in the file: with counts 3 and 1, para_u[3..7] and
        // para_d[1..7] can match only because both records began as fresh ones and got the same
        // counts.
        got.ini(static_cast<uint32_t>(src.para_n_u), static_cast<uint32_t>(src.para_n_d));
        got.analyze();
        expect_same_record(got, src);
    }
}

TEST_F(WF_Test, RecordsOfOtherCodesDropTheUserFile) {
    WF src = at("a.wfa");
    src.code = 2;
    src.user_filename = "x.dat";
    src.save_file();
    EXPECT_EQ(read_file(dir / "a.wfa").find("USER_FILENAME"), std::string::npos);
    WF got = read(read_file(dir / "a.wfa"));
    EXPECT_FALSE(got.user_filename);
}

// A missing key overwrites the start record with the parser's default. That is different from a
// key whose value cannot be read, which leaves the field alone; BadInput covers that side.
// Parameters have no default of their own: a missing one is reported and keeps its value, here the
// constructed 1.
TEST_F(WF_Test, EmptyFileGivesDefaultsAndEveryWarning) {
    WF start;
    Log_File log(dir / "wf.log");
    start.log = log.get();
    const WF wf = read("", start);

    EXPECT_EQ(wf.code, -1);
    EXPECT_EQ(wf.name, "No_Name");
    EXPECT_EQ(wf.data_length, 16u);
    EXPECT_EQ(wf.memory_depth, 16u);
    EXPECT_EQ(wf.delay, 16u);  // not the constructor's 0
    EXPECT_EQ(wf.marker1, 0u);
    EXPECT_EQ(wf.marker2, 8u);
    for (const auto& m : wf.marker) {
        EXPECT_EQ(m.start, 0u);
        EXPECT_EQ(m.width, 0u);
        EXPECT_TRUE(m.enabled);
        EXPECT_TRUE(m.polarity);
    }
    EXPECT_EQ(wf.chirp1, 0x1000000u);
    EXPECT_EQ(wf.chirp2, 0x10000000u);
    EXPECT_EQ(wf.chirp3, 0x1000000u);
    EXPECT_EQ(wf.reset_t1, 0u);
    EXPECT_EQ(wf.reset_t2, 5u);
    EXPECT_EQ(wf.reset_t3, 3u);
    EXPECT_FALSE(wf.user_filename);
    EXPECT_EQ(wf.para_n_u, 8);
    EXPECT_EQ(wf.para_n_d, 8);

    // The log is compared whole, so the order of the lookups matters too. MARKER2, RESET_T2,
    // RESET_T3 and the two parameter counts fall back with no warning; just the value used is
    // logged. NAME is the reverse: an error line, but no value line.
    std::string want =
        "Error: No WAVEFORM_CODE Specified!!\n"
        "Waveform code: -1\n"
        "Error: No NAME Specified!!\n"
        "Warning: No DATALENGTH Specified, Default (0x10) is used!!\n"
        "DATALENGTH=00000010\n"
        "Warning: No MEMORYDEPTH Specified, Default (0x10) is used!!\n"
        "MEMORYDEPTH=00000010\n"
        "Warning: No DELAY Specified, Default (0x10) is used!!\n"
        "DELAY=00000010\n"
        "Warning: No MARKER1 Specified, Default (0) is used!!\n"
        "MARKER1=00000000\n"
        "MARKER2=00000008\n";
    // The loop variable is a std::string on purpose: joining the literal "MARKER[" to a const
    // char* with + would not compile.
    for (const std::string n : {"0", "1", "2"}) {
        const std::string m = "MARKER[" + n + "].";
        want += "Warning: No " + m + "start Specified, Default (0) is used!!\n" + m +
                "start=00000000\n" + "Warning: No " + m +
                "width Specified, Default (0) is used!!\n" + m + "width=00000000\n" +
                "Warning: No " + m + "enabled Specified, Default (true) is used!!\n" + m +
                "enabled=true\n" + "Warning: No " + m +
                "polarity Specified, Default (true) is used!!\n" + m + "polarity=true\n";
    }
    want +=
        "Warning: No Chirp1 Specified, Default (0x1000000) is used!!\n"
        "CHIRP1=01000000\n"
        "Warning: No Chirp2 Specified, Default (0x10000000) is used!!\n"
        "CHIRP2=10000000\n"
        "Warning: No Chirp3 Specified, Default (0x1000000) is used!!\n"
        "CHIRP3=01000000\n"
        "Warning: No RESET_T1 Specified, Default (0) is used!!\n"
        "RESET_T1=00000000\n"
        "RESET_T2=00000005\n"
        "RESET_T3=00000003\n"
        "No user_filename specified\n"
        "para_n_u: 8\n";
    for (const std::string i : {"0", "1", "2", "3", "4", "5", "6", "7"})
        want += "Warning: No unsigned parameter " + i + " Specified!!\npara_u[ " + i + "]: 1\n";
    want += "para_n_d: 8\n";
    for (const std::string i : {"0", "1", "2", "3", "4", "5", "6", "7"})
        want += "Warning: No double parameter " + i + " Specified!!\npara_d[ " + i +
                "]:     1.000000E+009\n";
    EXPECT_EQ(log.text(), want);
}

TEST_F(WF_Test, FoundKeysReportTheirValues) {
    WF start;
    Log_File log(dir / "wf.log");
    start.log = log.get();
    const WF wf = read(
        "NAME=tone\nWAVEFORM_CODE=5\nMARKER[0].enabled=0\nMARKER[1].width=\nUSER_FILENAME=u.dat\n"
        "PARA_N_U=1\nPARA_U0=1f\nPARA_N_D=1\nPARA_D0=2.5\n",
        start);
    EXPECT_FALSE(wf.marker[0].enabled);
    const std::string text = log.text();
    // Each text is searched for by itself, so the order between them is not checked. The strings
    // holding two lines do check that the parameter line directly follows its count.
    for (const char* line :
         {"Waveform code: 5\n", "Waveform name: tone\n", "MARKER[0].enabled=false\n",
          "user_filename: u.dat\n", "para_n_u: 1\npara_u[ 0]: 1f\n",
          "para_n_d: 1\npara_d[ 0]:     2.500000E+009\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("Error: No NAME"), std::string::npos);
    // With a count of 1 the parser must not look for slot 1, not even to warn about it.
    EXPECT_EQ(text.find("para_u[ 1]"), std::string::npos);
}

TEST_F(WF_Test, ParameterCountsBelowAndAboveEight) {
    WF start;
    start.para_u = {9, 9, 9, 9, 9, 9, 9, 9};
    // Only the three counted slots are replaced, with the hexadecimal values A, B and C; slots 3
    // to 7 keep the 9s of the start record.
    WF three = read("PARA_N_U=3\nPARA_U0=A\nPARA_U1=B\nPARA_U2=C\n", start);
    EXPECT_EQ(three.para_n_u, 3);
    EXPECT_EQ(three.para_u, (std::array<uint32_t, 8>{0xA, 0xB, 0xC, 9, 9, 9, 9, 9}));

    std::string twelve = "PARA_N_U=12\n";
    // The decimal texts are parsed as hexadecimal. Slots 0 to 7 get 1 to 8, which read the same in
    // both bases; the texts "10" to "12" belong to parameters that have no slot and are dropped.
    for (int i = 0; i < 12; ++i) twelve += "PARA_U" + std::to_string(i) + "=" + std::to_string(i + 1) + "\n";
    WF wf = read(twelve);
    EXPECT_EQ(wf.para_n_u, 12);
    EXPECT_EQ(wf.para_u, (std::array<uint32_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    // read() already set the directory, so changing the file name alone sends the output beside
    // in.wfa.
    wf.filename = "out.wfa";
    wf.save_file();
    const std::string out = read_file(dir / "out.wfa");
    EXPECT_NE(out.find("PARA_N_U=12\nPARA_U0=00000001\n"), std::string::npos);
    // PARA_N_D directly after PARA_U7 shows that writing stops at the eighth slot although the
    // stored count is 12.
    EXPECT_NE(out.find("PARA_U7=00000008\nPARA_N_D=8\n"), std::string::npos);
    EXPECT_EQ(out.find("PARA_U8"), std::string::npos);
}

TEST_F(WF_Test, BadInput) {
    const std::string big(2000, 'n');
    struct Case {
        const char* what;
        std::string bytes;
        // Being a plain function pointer, a check cannot capture `big`; the expected texts are
        // therefore built again inside the lambdas.
        void (*check)(const WF&, const std::string& log);
    };
    // Records start from code 4, delay 3, data length 0x30 and para_d[0] 6.0.
    const Case cases[] = {
        {"CRLF lines",
         "NAME=crlf \r\nWAVEFORM_CODE=12\r\n\r\nDELAY=1F\r\nMARKER[2].polarity=0\r\nPARA_D0=-4.5\r\n",
         [](const WF& w, const std::string&) {
             // The carriage return belongs to the line end and is dropped, while the blank before
             // it is part of the name and stays.
             EXPECT_EQ(w.name, "crlf ");
             EXPECT_EQ(w.code, 12);
             EXPECT_EQ(w.delay, 0x1Fu);
             EXPECT_FALSE(w.marker[2].polarity);
             EXPECT_EQ(w.para_d[0], -4.5);
         }},
        {"value of 2000 characters is cut, later keys still read",
         "NAME=" + big + "\nDELAY=2\nPARA_U0=" + big + "\n",
         [](const WF& w, const std::string&) {
             // The value buffer holds 1023 characters of the rest of the line: "=" and 1022.
             EXPECT_EQ(w.name, std::string(1022, 'n'));
             // The 978 characters past the cut must be skipped up to the line end, so that the
             // next line is still recognised as a key.
             EXPECT_EQ(w.delay, 2u);
             EXPECT_EQ(w.para_u[0], 1u);  // not a hexadecimal number: unchanged
         }},
        {"garbage numbers leave their fields unchanged",
         "WAVEFORM_CODE=abc\nDELAY=zz\nDATALENGTH=1FFFFFFFF\nPARA_D0=e5\nMARKER1=12xyz\n"
         "MEMORYDEPTH=-5\nMARKER[0].enabled=yes\nCHIRP1=0x10\n",
         [](const WF& w, const std::string& log) {
             EXPECT_EQ(w.code, 4);
             EXPECT_EQ(w.delay, 3u);
             // 1FFFFFFFF needs 33 bits. It is refused as a whole, neither cut to its low 32 bits
             // nor clamped to FFFFFFFF.
             EXPECT_EQ(w.data_length, 0x30u);
             // "e5" is an exponent without digits before it, so it is not a number.
             EXPECT_EQ(w.para_d[0], 6.0);
             EXPECT_EQ(w.marker1, 0x12u);  // read as far as it is a number
             // A minus sign is refused for unsigned fields; wrapping would have given 0xFFFFFFFB.
             EXPECT_EQ(w.memory_depth, 16u);  // construction value kept
             EXPECT_TRUE(w.marker[0].enabled);
             // A 0x prefix is accepted, so 0x10 is 16 and not 0 followed by rubbish.
             EXPECT_EQ(w.chirp1, 0x10u);
             EXPECT_NE(log.find("Warning: DELAY=zz is not a number"), std::string::npos);
         }},
        {"duplicate keys: the first line wins",
         "NAME=first\nDELAY=5\nNAME=second\nDELAY=6\n",
         [](const WF& w, const std::string&) {
             EXPECT_EQ(w.name, "first");
             EXPECT_EQ(w.delay, 5u);
         }},
        {"';' and braces in a hand-written name are comments",
         "NAME=a;b\nDELAY=7 ; seven\nMARKER1={ten}A\n",
         [](const WF& w, const std::string&) {
             // ';' hides the rest of its line and braces hide what they enclose, so "7 ; seven" is
             // read as 7 and "{ten}A" as the hexadecimal digit A.
             EXPECT_EQ(w.name, "a");
             EXPECT_EQ(w.delay, 7u);
             EXPECT_EQ(w.marker1, 0xAu);
         }},
        {"a key text inside an earlier line does not stand for the key",
         "USER_FILENAME=NAME_x.dat\nNAME=real DELAY\nDELAY=9\n",
         [](const WF& w, const std::string&) {
             // USER_FILENAME= itself ends in NAME=, so a search for the bare text would return
             // NAME_x.dat. Likewise the DELAY at the end of the name must not hide the real key on
             // the next line.
             EXPECT_EQ(w.name, "real DELAY");
             EXPECT_EQ(w.delay, 9u);
         }},
        {"key ending the file without a value is missing",
         "DELAY",
         [](const WF& w, const std::string&) { EXPECT_EQ(w.delay, 16u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start values differ from both the constructed and the parser's defaults, which tells
        // "unchanged" from "defaulted": DELAY=zz leaves the 3, while DELAY without a value gives
        // 16.
        WF start;
        start.code = 4;
        start.delay = 3;
        start.data_length = 0x30;
        start.para_d[0] = 6.0;
        Log_File log(dir / "wf.log");
        start.log = log.get();
        const WF wf = read(c.bytes, start);
        c.check(wf, log.text());
    }
}

TEST_F(WF_Test, NamesWithCommentCharactersAreWrittenSafely) {
    WF src = at("odd.wfa");
    // The name line comes before the DELAY line and the first of two equal keys counts, so a
    // newline written as it stands would turn the tail into DELAY=1 and override 0x44. The writer
    // puts '_' in place of each of the five special characters: ';', three braces and the newline.
    src.set_name("a;b{c}d{e\nDELAY=1");
    src.delay = 0x44;
    src.code = 256;
    src.user_filename = "u{1}.dat";
    Log_File log(dir / "wf.log");
    src.log = log.get();
    src.save_file();
    EXPECT_NE(log.text().find("written as '_'"), std::string::npos);
    const WF got = read(read_file(dir / "odd.wfa"));
    EXPECT_EQ(got.name, "a_b_c_d_e_DELAY=1");
    EXPECT_EQ(got.user_filename, "u_1_.dat");
    EXPECT_EQ(got.delay, 0x44u);  // the open brace did not hide the later lines
    EXPECT_EQ(got.chirp3, src.chirp3);
}

TEST(WF_Record, SetFilenameSplitsAtTheLastSeparator) {
    struct Case {
        const char* path;
        const char* filename;
        const char* dir;
    };
    // Both '\' and '/' separate, and the last one found decides. Without a separator, or with the
    // only one in first place as in "\top.wfa", the whole text becomes the file name and the old
    // directory stays. A trailing separator gives an empty file name.
    const Case cases[] = {
        {"C:\\W\\sine.wfa", "sine.wfa", "C:\\W"},
        {"sine.wfa", "sine.wfa", "old"},
        {"/data/wave/a.wfa", "a.wfa", "/data/wave"},
        {"x\\y/z.wfa", "z.wfa", "x\\y"},
        {"\\top.wfa", "\\top.wfa", "old"},
        {"dir\\", "", "dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WF wf;
        wf.dir = "old";
        wf.set_filename(c.path);
        EXPECT_EQ(wf.filename, c.filename);
        EXPECT_EQ(wf.dir, c.dir);
    }
    WF wf;
    // Null is accepted by both setters and leaves the fields unset.
    wf.set_filename(nullptr);
    wf.set_name(nullptr);
    EXPECT_FALSE(wf.filename || wf.dir || wf.name);
}

TEST_F(WF_Test, BackslashPathsReachTheFile) {
    // Where '\' is an ordinary file name character, as on Linux, such a path opens the right file
    // only if the record converts the separators. Saving, parsing and deleting all have to do so.
    std::string back = dir.path().string();
    for (char& c : back)
        if (c == '/') c = '\\';
    WF wf;
    wf.set_filename(back + "\\b.wfa");
    wf.delay = 12;
    wf.save_file();
    // An ASSERT, because parsing a file that was not written would throw instead of reporting this
    // cause.
    ASSERT_FALSE(read_file(dir / "b.wfa").empty());
    WF got;
    got.set_filename(back + "\\b.wfa");
    got.analyze();
    EXPECT_EQ(got.delay, 12u);
    got.delete_file();
    EXPECT_FALSE(std::filesystem::exists(dir / "b.wfa"));
}

// The two directions fail differently: save_file() logs the path and returns with the fields
// intact, while analyze() throws a Fatal_Error.
TEST_F(WF_Test, FailuresToOpen) {
    WF wf;
    wf.ini((dir / "no_such_dir").string(), "x.wfa");
    wf.delay = 5;
    Log_File log(dir / "wf.log");
    wf.log = log.get();
    wf.save_file();
    EXPECT_EQ(log.text(), "Error in open file: " + (dir / "no_such_dir" / "x.wfa").string() + "\n");
    EXPECT_EQ(wf.delay, 5u);

    try {
        wf.analyze();
        FAIL() << "a missing file must end the reader";
    } catch (const DOZ::Fatal_Error& e) {
        EXPECT_EQ(e.status, 0);
        EXPECT_NE(std::string(e.what()).find("ERROR in open TP_R mode file"), std::string::npos);
    }
}

TEST(WF_Record, CopyAndKill) {
    WF src;
    src.set_name("n");
    src.set_filename("d\\f.wfa");
    src.code = 3;
    src.data_length_offset = 9;
    src.marker[1].start = 5;
    src.user_filename = "u";
    // The counts lie on both sides of eight: copy() takes two of the eight unsigned values,
    // leaving 1 in the others, and for a count of 9 it takes all eight doubles and stops there.
    src.ini(2, 9);
    src.para_u = {5, 6, 7, 8, 9, 10, 11, 12};
    src.para_d = {1, 2, 3, 4, 5, 6, 7, 8};
    src.chirp2 = 44;
    src.reset_t3 = 45;
    src.channel = 1;
    // Any non-null stream will do here; it only has to differ from the null expected in dst.
    src.log = stderr;

    WF dst;
    dst.copy(src);
    EXPECT_EQ(dst.name, "n");
    EXPECT_EQ(dst.filename, "f.wfa");
    EXPECT_EQ(dst.dir, "d");
    EXPECT_EQ(dst.data_length_offset, 9u);
    EXPECT_EQ(dst.marker[1].start, 5u);
    EXPECT_EQ(dst.user_filename, "u");
    EXPECT_EQ(dst.para_n_u, 2);
    EXPECT_EQ(dst.para_u, (std::array<uint32_t, 8>{5, 6, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(dst.para_d, src.para_d);
    EXPECT_EQ(dst.chirp2, 44u);
    EXPECT_EQ(dst.reset_t3, 45u);
    EXPECT_EQ(dst.channel, 0);      // not copied
    EXPECT_EQ(dst.log, nullptr);    // not copied

    WF base;
    // Calling through the base reference selects WFU's own copy(), which brings over the code but
    // leaves WF's parameters and user file as constructed.
    static_cast<DOZ::Waveform::WFU&>(base).copy(src);
    EXPECT_EQ(base.code, 3);
    EXPECT_EQ(base.para_u[0], 1u);  // only the WFU part
    EXPECT_FALSE(base.user_filename);

    dst.kill();
    EXPECT_FALSE(dst.name || dst.filename || dst.dir || dst.user_filename);
    EXPECT_EQ(dst.code, 0);
    EXPECT_EQ(dst.para_n_u, 0);
    EXPECT_EQ(dst.para_n_d, 0);
    EXPECT_EQ(dst.path(), "");
    // A killed record can be used again: setting the counts anew brings back slots that hold 1.
    dst.ini(8, 8);
    EXPECT_EQ(dst.para_u[7], 1u);
}

TEST_F(WF_Test, Reports) {
    WF wf;
    wf.set_name("nm");
    wf.dir = "dd";
    wf.filename = "ff.wfa";
    wf.code = 7;
    wf.channel = 1;
    wf.delay = 4;
    // The report prints length and delay in decimal, unlike the file, so 100 stays 100 and is not
    // 64.
    wf.data_length = 100;
    // Start is reported in hexadecimal, 0x1A as 1A, and the marker's width has no line in the
    // report.
    wf.marker[0] = {0x1A, 1, true, false};
    wf.ini(2, 1);
    wf.para_u[0] = 0xab;
    wf.para_u[1] = 3;
    wf.para_d[0] = 1.5;
    Log_File out(dir / "report.txt");
    wf.report(out.get());
    const std::string text = out.text();
    const std::string want =
        "\tcode:        7\n"
        "\tcahnnel:     B\n"
        "\tdir:         dd\n"
        "\tname:        nm\n"
        "\tdelay:       4\n"
        "\tdatalength:  100\n"
        "\tuser-defined filename: (null)\n"
        "\tMarker 0:\n"
        "\t\tStart:          1A\n"
        "\t\tEnabled:  true\n"
        "\t\tPolarity: false\n"
        "\tMarker 1:\n"
        "\t\tStart:           0\n"
        "\t\tEnabled:  true\n"
        "\t\tPolarity: false\n"
        "\tMarker 2:\n"
        "\t\tStart:           0\n"
        "\t\tEnabled:  true\n"
        "\t\tPolarity: false\n"
        "\tpara_u[0]: ab\n"
        "\tpara_u[1]:  3\n"
        "\tpara_d[0]:  1.50000E+00\n";
    // The first line shows the object's address, which changes from run to run, so only its label
    // is checked and the exact comparison begins after the first newline.
    ASSERT_EQ(text.rfind("\tthis:        ", 0), 0u);
    EXPECT_EQ(text.substr(text.find('\n') + 1), want);

    Log_File log(dir / "wf.log");
    wf.log = log.get();
    wf.print();
    // Given a text, report() writes to the record's log; given a stream, as above, it writes the
    // full listing there.
    wf.report("hello");
    EXPECT_EQ(log.text(), "File_name= ff.wfa\nWF report: hello\n");
}
