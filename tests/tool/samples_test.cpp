// kavex --samples: user sample files (text, CSV, .npy) downloaded into the
// simulated module and read back from its memory by plot, and the checks on
// bad files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

// Commands name their files relatively: the fixture hands its own directory to the runner, so a
// file written with write_file(dir / "x") is reached as --samples x, and pictures or CSVs the tool
// writes are read back from the same place.
class Samples_Tool_Test : public Temp_Dir_Test {
protected:
    Tool_Result kavex(const std::string& args) { return run_kavex(dir.path(), args); }
    // The code column of a plot CSV (address,code,m1,m2,m3).
    std::vector<uint32_t> csv_codes(const std::string& name) {
        std::istringstream in(read_file(dir / name));
        std::string line;
        // The header row is read and dropped; its "code" field would make stoul throw.
        std::getline(in, line);
        std::vector<uint32_t> codes;
        while (std::getline(in, line)) {
            const std::size_t a = line.find(',');
            // The second field lies between the first comma and the next. For "5,6,0,0,0", a is 1
            // and the next comma is at 3, so the length is 3 - 1 - 1 = 1 and the field is "6".
            codes.push_back(static_cast<uint32_t>(std::stoul(line.substr(a + 1, line.find(',', a + 1) - a - 1))));
        }
        return codes;
    }
};

// A .npy file: version 1.0 header padded to 64 bytes, then the data bytes.
std::string npy(const std::string& descr, const std::string& shape, const std::string& data) {
    // The header is the text of a Python dict. descr and shape are pasted in unchanged, so the
    // caller gives the shape with its brackets, "(16,)" for one dimension.
    std::string h = "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " + shape + ", }";
    while ((10 + h.size() + 1) % 64) h += ' ';
    // The padding loop counted this newline and the 10 bytes of magic, version and length. For
    // "<i2" and "(16,)" the text is 58 characters: 10 + 58 + 1 = 69, so 59 spaces bring the start
    // of the data to byte 128.
    h += '\n';
    std::string out = "\x93NUMPY";
    out += '\x01';
    // Appended as a char: a string literal holding only a zero byte would append nothing, and the
    // fields after it would move up by one.
    out += '\x00';
    // The length is 16 bits, low byte first, and includes padding and newline: 118 is written as
    // 0x76, 0x00.
    out += static_cast<char>(h.size() & 0xFF);
    out += static_cast<char>(h.size() >> 8);
    return out + h + data;
}

// Gives the elements' bytes as they lie in memory, so T must be a plain number type whose size
// matches the descr passed to npy: int16_t for "<i2", float for "<f4", double for "<f8".
template <typename T>
std::string le_bytes(const std::vector<T>& v) {
    std::string s(v.size() * sizeof(T), '\0');
    std::memcpy(s.data(), v.data(), s.size());  // the test host is little-endian (x86-64, arm64)
    return s;
}

// Each file goes through two separate runs: a download, whose summary line is checked, and a plot,
// whose CSV shows what the module's memory held. Two code lists serve six files, so integer and
// real forms are held to fixed expectations and not to each other.
TEST_F(Samples_Tool_Test, FilesOfEveryFormReadBackAsTheirCodes) {
    // 16 samples: 4 words of the AWG620's 4 samples a word.
    const std::vector<uint32_t> codes = {0, 4095, 2048, 1, 100, 200, 300, 400, 4000, 3000, 2000, 1000, 7, 77, 777, 3777};
    std::string text = "code,m1,m2\n";
    std::string plain = "# my samples\n";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Marker 1 alternates 0, 1 and marker 2 stays 0, so the marker columns differ from the
        // codes and a reader that took the wrong column would fail.
        text += std::to_string(codes[i]) + "," + std::to_string(i % 2) + ",0\n";
        plain += std::to_string(codes[i]) + "\n";
    }
    write_file(dir / "codes.csv", text);
    write_file(dir / "codes.txt", plain);
    // The codes end at 4095, so narrowing them to int16_t loses nothing.
    write_file(dir / "i16.npy", npy("<i2", "(16,)", le_bytes(std::vector<int16_t>(codes.begin(), codes.end()))));
    // Reals and their codes, worked out by hand: round((x + 1) * 4095 / 2).
    const std::vector<double> reals = {-1, 1, 0, 0.5, -0.5, 0.25, -0.25, 0.75, -0.75, 0.1, -0.1, 0.9, -0.9, 1, -1, 0};
    // The half step rounds up: 0 gives 2047.5 and so 2048. The others are plain rounding: 0.5
    // gives 3071.25 and so 3071, -0.9 gives 204.75 and so 205.
    const std::vector<uint32_t> real_codes = {0, 4095, 2048, 3071, 1024, 2559, 1536, 3583,
                                              512, 2252, 1843, 3890, 205, 4095, 0, 2048};
    // A second dimension of 1 is still one column and is accepted; the other .npy files here use
    // the one-dimensional shape.
    write_file(dir / "f64.npy", npy("<f8", "(16, 1)", le_bytes(reals)));
    write_file(dir / "f32.npy", npy("<f4", "(16,)", le_bytes(std::vector<float>(reals.begin(), reals.end()))));
    std::string real_text;
    // to_string writes six decimals, and the decimal point matters: "1.000000" here must become
    // code 4095, while the plain "1" in codes.txt is code 1.
    for (double x : reals) real_text += std::to_string(x) + "\n";  // "-1.000000": reals
    write_file(dir / "reals.txt", real_text);

    struct {
        const char* file;
        // A reference to one of the two vectors above, which must therefore outlive the table.
        const std::vector<uint32_t>& want;
    } cases[] = {{"codes.csv", codes},     {"codes.txt", codes},     {"i16.npy", codes},
                 {"f64.npy", real_codes},  {"f32.npy", real_codes},  {"reals.txt", real_codes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Tool_Result r = kavex(std::string("--sim --quiet download 1 --samples ") + c.file);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "SN 1 AWG620: downloaded User Defined (code 256), 16 samples, delay 0, 1 uPage(s) from 0\n");
        // plot SN downloads again and reads the module memory back.
        r = kavex(std::string("--sim --quiet plot 1 --samples ") + c.file + " p.png --csv p.csv");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("16 samples, 1 uPage(s), read back from the module memory, 0 differ"), std::string::npos)
            << r.out;
        // "0 differ" is the tool's own count. Comparing the CSV with codes worked out by hand also
        // catches a conversion that is wrong in the same way on both sides.
        EXPECT_EQ(csv_codes("p.csv"), c.want);
    }
    // With a delay the samples follow it.
    Tool_Result r = kavex("--sim --quiet plot 1 --samples codes.txt --delay 4 p.png --csv p.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint32_t> got = csv_codes("p.csv");
    // 4 delay samples and 16 from the file. The size must be asserted before begin() + 4 is
    // formed; the values of the first four are left unchecked.
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(std::vector<uint32_t>(got.begin() + 4, got.end()), codes);
}

// Twelve bad inputs go through three commands, one of them a plot without a serial number, and
// must give the same status, an empty stdout and exactly one line on stderr.
TEST_F(Samples_Tool_Test, BadFilesAreOneLineAndNothingIsSent) {
    write_file(dir / "empty.txt", "# nothing\n\n");
    // Value errors count samples from 0, so the 4096 on the second line is "sample 1". Errors in
    // reading the text, as for word.txt, count lines from 1.
    write_file(dir / "big.txt", "1\n4096\n");
    write_file(dir / "neg.csv", "-3\n");
    write_file(dir / "nan.txt", "0.5\nnan\n");
    write_file(dir / "over.txt", "0.5\n1.25\n");
    write_file(dir / "word.txt", "1\n2\nthree\n");
    write_file(dir / "mark.csv", "1,2\n");
    write_file(dir / "be.npy", npy(">i2", "(1,)", std::string(2, '\0')));
    // The 4 data bytes are just what a 1 by 2 int16 array needs, so the shape is the only reason
    // left to refuse it.
    write_file(dir / "wide.npy", npy("<i2", "(1, 2)", std::string(4, '\0')));
    // Four doubles need 32 bytes and only 8 follow the header.
    write_file(dir / "short.npy", npy("<f8", "(4,)", std::string(8, '\0')));
    write_file(dir / "i32.npy", npy("<i4", "(1,)", std::string(4, '\0')));
    struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"empty.txt", "kavex: empty.txt: user samples: no samples; nothing loaded\n"},
        {"big.txt", "kavex: big.txt: user samples: sample 1 is 4096, outside the codes 0..4095; nothing loaded\n"},
        {"neg.csv", "kavex: neg.csv: user samples: sample 0 is -3, outside the codes 0..4095; nothing loaded\n"},
        {"nan.txt", "kavex: nan.txt: user samples: sample 1 is not a number; nothing loaded\n"},
        {"over.txt", "kavex: over.txt: user samples: sample 1 is 1.25, outside -1..1; nothing loaded\n"},
        {"word.txt", "kavex: word.txt: line 3: 'three' is not a number\n"},
        {"mark.csv", "kavex: mark.csv: line 1: marker 1 is '2', not 0 or 1\n"},
        {"be.npy", "kavex: be.npy: .npy data type '>i2' is none of int16, float64, float32 (little-endian)\n"},
        {"i32.npy", "kavex: i32.npy: .npy data type '<i4' is none of int16, float64, float32 (little-endian)\n"},
        {"wide.npy", "kavex: wide.npy: .npy shape (1,2) is not one column of samples\n"},
        {"short.npy", "kavex: short.npy: .npy data cut short: 4 samples announced, 8 bytes there\n"},
        {"none.txt", "kavex: none.txt: cannot be read: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        for (const char* cmd : {"download 1", "plot 1 p.png", "plot p.png"}) {
            SCOPED_TRACE(cmd);
            const Tool_Result r = kavex(std::string("--sim --quiet ") + cmd + " --samples " + c.args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
    }
    // Options that describe another waveform do not go with --samples.
    write_file(dir / "ok.txt", "1\n2\n3\n4\n");
    // The sample file is good, so the refusal can only come from the combination of options.
    Tool_Result r = kavex("--sim download 1 --samples ok.txt --style ramp");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--samples gives the samples themselves; drop --style (only --delay goes with it)"),
              std::string::npos)
        << r.err;
    // w.wfm is never written, yet the message expected is about the pair of options and not about
    // a file that cannot be read.
    r = kavex("--sim download 1 --samples ok.txt --file w.wfm");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--samples and --file each give the whole waveform; give one"), std::string::npos) << r.err;
}

// The simulated AWG620 holds 16 uPages of 65520 words, 4 samples a word.
constexpr uint64_t AWG620_SAMPLES = 16ull * 65520 * 4;

TEST_F(Samples_Tool_Test, FilesLargerThanTheModuleAreRefusedAtTheFirstSampleTooMany) {
    std::string rows;
    for (uint64_t i = 0; i <= AWG620_SAMPLES; ++i) rows += "5\n";
    write_file(dir / "over.txt", "code\n" + rows);  // the header is line 1
    write_file(dir / "two.txt", "1\n2\n");
    // The header announces one sample too many and no data follows. The expected message is about
    // the capacity, so the announced count has to be judged before the missing data.
    write_file(dir / "many.npy", npy("<i2", "(" + std::to_string(AWG620_SAMPLES + 1) + ",)", ""));
    write_file(dir / "long.txt", "1\n" + std::string(70000, '7') + "\n");
    write_file(dir / "comment.txt", "1 # " + std::string(70000, 'c') + "\n2\n3\n4\n");
    struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"over.txt", "kavex: over.txt: line 4193282: more samples than the 4193280 the module can hold\n"},
        {"many.npy", "kavex: many.npy: .npy holds 4193281 samples, more than the 4193280 the module can hold\n"},
        // The delay takes its room first.
        {"two.txt --delay 4193279", "kavex: two.txt: line 2: more samples than the 1 the module can hold\n"},
        {"long.txt", "kavex: long.txt: line 2: longer than 65536 characters (a sample and at most 3 marker columns)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Tool_Result r = kavex(std::string("--sim --quiet download 1 --samples ") + c.args);
        // Status 2 marks both unusable sample files and option errors in these tests; a refused
        // waveform file gives 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // A comment is skipped whatever its length.
    const Tool_Result r = kavex("--sim --quiet download 1 --samples comment.txt");
    EXPECT_EQ(r.status, 0) << r.err;
}

// 100 M rows (about 500 MB) through a pipe, to a tool that may map at most
// 1 GiB: refused at the row after the module's capacity, with the memory of
// what it read so far. (Under AddressSanitizer, whose shadow memory needs
// more address space, the peak resident size is checked instead.)
TEST_F(Samples_Tool_Test, AHundredMillionRowsStopAtTheCapacityWithTheirMemoryBounded) {
    const std::string fifo = (dir / "rows.txt").string();
    // The pipe must exist before the fork, since the writer opens it by name, as the tool does.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // This open blocks until the tool opens the pipe for reading. The child leaves through
        // _exit alone, so it neither runs the test program's exit handlers nor flushes its
        // buffered output a second time.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) ::_exit(3);
        std::string block;
        // 10000 rows of 5 bytes make a 50000 byte block; sending it 10000 times gives the 100
        // million rows without holding them in memory.
        for (int i = 0; i < 10000; ++i) block += "2048\n";
        ::signal(SIGPIPE, SIG_DFL);  // the reader stopping ends the writer
        for (int i = 0; i < 10000; ++i)
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) ::_exit(0);
        ::_exit(0);
    }
    const Tool_Result r =
        run_kavex_limited(dir.path(), {"--sim", "--quiet", "download", "1", "--samples", "rows.txt"}, 1ull << 30);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    // The writer is killed and reaped before this, because a failing ASSERT returns from the test
    // at once and would leave the child behind.
    ASSERT_EQ(r.signal, 0) << "the tool was ended by a signal";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kavex: rows.txt: line 4193281: more samples than the 4193280 the module can hold\n");
    EXPECT_EQ(r.out, "");
    // The field is in kilobytes, so the limits are 200 MiB, or 600 MiB under AddressSanitizer.
    EXPECT_LT(r.max_rss_kb, (address_sanitizer() ? 600 : 200) * 1024);
}

}  // namespace

namespace {

class Waveform_File_Tool_Test : public kavex_test::Temp_Dir_Test {
protected:
    Tool_Result kavex(const std::string& args) { return run_kavex(dir.path(), args); }
};

// The README's ramp: keys it does not give are one line, and it downloads.
TEST_F(Waveform_File_Tool_Test, KeysNotGivenAreOneLine) {
    // WAVEFORM_CODE is decimal but DATALENGTH is hexadecimal: 00000400 is the 1024 samples in the
    // summary line.
    write_file(dir / "ramp.wfa", "NAME=ramp\nWAVEFORM_CODE=31\nDATALENGTH=00000400\nMEMORYDEPTH=00000400\n"
                                 "DELAY=00000000\nPARA_N_U=2\nPARA_U0=00000003\nPARA_U1=00000002\n");
    Tool_Result r = kavex("--sim --quiet download 1 --file ramp.wfa");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SN 1 AWG620: downloaded RAMP (code 31), 1024 samples, delay 0, 1 uPage(s) from 0\n");
    // MARKER1, the 12 keys of the three markers, CHIRP1..3, RESET_T1 and the
    // eight real parameters PARA_N_D stands for when it is not given.
    EXPECT_EQ(r.err, "kavex: ramp.wfa: 25 keys not given, defaults used: MARKER1, MARKER[0].start, MARKER[0].width "
                     "and 22 more; --show-defaults lists them\n");
    r = kavex("--sim --quiet download 1 --file ramp.wfa --show-defaults");
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with start 0 can match only at the beginning, so this is a prefix test. The rest of
    // the list is sampled below.
    EXPECT_EQ(r.err.rfind("kavex: ramp.wfa: 25 keys not given, defaults used:\n  MARKER1=0x0\n  MARKER[0].start=0x0\n",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("\n  CHIRP2=0x10000000\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\n  PARA_D7=1\n"), std::string::npos) << r.err;
    // The flags are about a file.
    r = kavex("--sim download 1 --show-defaults");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kavex download: --show-defaults is about the keys of a waveform file: give --file F (see kavex "
                     "download --help)\n");
}

// A key the file gives that cannot be read refuses the file, with its line,
// before the module is opened; --accept-defaults takes it anyway.
TEST_F(Waveform_File_Tool_Test, UnreadableKeysRefuseTheFile) {
    const std::string head = "NAME=w\nWAVEFORM_CODE=101\n";
    const std::string tail = "MEMORYDEPTH=00000010\nDELAY=00000000\nPARA_N_U=1\nPARA_U0=00000ABC\nPARA_N_D=0\n";
    struct {
        const char* name;
        // A std::string and not a char pointer, because nul.wfa contains a zero byte that would
        // end a C string.
        std::string text;
        const char* problem;  // the line of stderr after "kavex: F: "
        const char* key_line; // "KEY on line N"
        // Rows that leave this out expect Constant, the style of code 101. For "1O1" the reader
        // keeps only the leading 1, which is Sine.
        const char* style = "Constant";  // what --accept-defaults downloads
    } cases[] = {
        {"letters.wfa", head + "DATALENGTH=zz\n" + tail, "line 3: DATALENGTH=zz is not a hexadecimal number",
         "DATALENGTH on line 3"},
        {"tail.wfa", head + "DATALENGTH=10zz\n" + tail,
         "line 3: DATALENGTH=10zz is not a hexadecimal number (the reader takes its first digits only)",
         "DATALENGTH on line 3"},
        {"code.wfa", "NAME=w\nWAVEFORM_CODE=1O1\nDATALENGTH=10\n" + tail,
         "line 2: WAVEFORM_CODE=1O1 is not a decimal number (the reader takes its first digits only)",
         "WAVEFORM_CODE on line 2", "Sine"},
        {"real.wfa", "NAME=w\nWAVEFORM_CODE=1\nDATALENGTH=10\nPARA_N_D=1\nPARA_D0=one\n",
         "line 5: PARA_D0=one is not a real number", "PARA_D0 on line 5", "Sine"},
        {"brace.wfa", head + "DATALENGTH=10\n{ never closed\n" + tail,
         "line 4: a '{' that is never closed: the reader skips the rest of the file, MEMORYDEPTH and 4 more key(s)",
         "MEMORYDEPTH on line 4"},
        {"nul.wfa", head + "DATALENGTH=10\nDELAY=0" + std::string(1, '\0') + "5\n" + tail,
         "line 4: a NUL byte in DELAY's line: the reader ends its value there", "DELAY on line 4"},
        {"cut.wfa", head + "DATALENGTH=10\n" + tail + "MARKER1=000",
         "line 9: MARKER1's line ends without a line end: the file looks cut short", "MARKER1 on line 9"},
    };
    // What a refusal leaves: the bus as a command that only lists it leaves it.
    ASSERT_EQ(kavex("--sim-state bus.state list").status, 0);
    // Taken after a list command, so the state file exists and already holds whatever merely
    // opening the bus writes.
    const std::string before = read_file(dir / "bus.state");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.text);
        Tool_Result r = kavex(std::string("--sim-state bus.state --quiet download 1 --file ") + c.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string refusal = std::string("kavex: ") + c.name + ": " + c.problem + "\nkavex: " + c.name +
                                    " is refused: " + c.key_line +
                                    " cannot be read as written; --accept-defaults takes the file anyway (a key that "
                                    "cannot be read keeps the value the record had)\n";
        // Guards the subtraction below: with a shorter stderr the unsigned difference would wrap
        // and substr would throw. Only the end is compared, so other lines may come before the
        // refusal.
        ASSERT_GE(r.err.size(), refusal.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - refusal.size()), refusal);
        EXPECT_EQ(read_file(dir / "bus.state"), before);
        // The plot reads the file the same way.
        r = kavex(std::string("plot p.png --file ") + c.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(" is refused: "), std::string::npos) << r.err;

        // Runs without --sim-state, so this successful download leaves bus.state alone and the
        // next case can still be compared with the same snapshot.
        r = kavex(std::string("--sim --quiet --json download 1 --accept-defaults --file ") + c.name);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("kavex: warning: ") + c.name + ": " + c.problem + "\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.rfind(std::string("{\"sn\": 1, \"model\": \"AWG620\", \"style\": \"") + c.style + "\"", 0), 0u)
            << r.out;
    }
    // Checked once after the loop: the refused plots all named p.png, so a single one that drew
    // anyway would show here.
    EXPECT_FALSE(std::filesystem::exists(dir / "p.png"));
    // --json: the refusal as JSON on stdout.
    const Tool_Result j = kavex("--sim --json download 1 --file letters.wfa");
    // With --json the exit status stays 1; the message moves to stdout without its "kavex: "
    // prefix.
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(j.out, "{\"error\": \"letters.wfa is refused: DATALENGTH on line 3 cannot be read as written; "
                     "--accept-defaults takes the file anyway (a key that cannot be read keeps the value the record "
                     "had)\", \"outcome\": \"file_error\"}\n");
}

}  // namespace
