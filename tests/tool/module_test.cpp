// The module commands run as a user runs them: download, run, stop, trigger,
// shell (commands on standard input), plot SN from the module memory and the
// demo, on the simulated bus; stdout, stderr, exit status and files written.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/temp_dir.h"
#include "text_format.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

// Temp_Dir_Test supplies the folder dir. The tool is run in that folder, so a relative name on a
// command line, such as bus.txt or m.csv, is the same file that a test writes or reads as dir /
// name.
class Module_Tool_Test : public Temp_Dir_Test {
protected:
    // The second argument becomes the tool's standard input; the shell tests put their command
    // lines there. The result carries the exit status and the text of stdout and stderr
    // separately, which lets a test check that a message went to the right stream.
    Tool_Result kavex(const std::string& args, const std::string& input = "") {
        return run_kavex(dir.path(), args, input);
    }
    // The codes column of a CSV written by plot.
    std::vector<uint32_t> csv_codes(const std::string& name) {
        // A file name relative to the test's folder is expected, the same one that was passed to
        // --csv.
        std::istringstream in(read_file(dir / name));
        std::string line;
        // The first line is the header and is dropped here; std::stoul would throw on its text.
        std::getline(in, line);
        std::vector<uint32_t> codes;
        while (std::getline(in, line)) {
            // The code is the text between the first and the second comma. In a line with no
            // second comma, find returns npos and the length becomes a huge number, which substr
            // cuts at the end of the line, so a code in the last column is read too. The number is
            // read as decimal, so the expected values may be written in hexadecimal but the file
            // may not.
            const std::size_t a = line.find(',');
            codes.push_back(static_cast<uint32_t>(std::stoul(line.substr(a + 1, line.find(',', a + 1) - a - 1))));
        }
        return codes;
    }
};

// The progress of an AWG620 download off a terminal: one line per phase,
// three RAM passes of `pass` bytes each (3 bytes a word). Each line with bytes
// sent goes on with the rate, which depends on the clock.
std::vector<std::string> progress_lines(const std::string& b1, const std::string& b2, const std::string& b3) {
    // The byte counts add up over the passes, so the count after the third pass is also the total.
    // With 12 KiB a pass, b1 is 12.0 KiB, b2 is 24.0 KiB, and b3 is 36.0 KiB both as the last
    // count and after "of". Each pass moves the percentage on by 30: 35, 65, 95.
    const std::string of = " of " + b3;
    return {
        "download:   0% prelude, 0 B" + of + "\n",
        "download:   2% pages, 0 B" + of + "\n",
        "download:  35% data, RAM pass 1/3, uPage 0, " + b1 + of + ", ",
        "download:  35% waiting, RAM pass 1/3, uPage 0, " + b1 + of + ", ",
        "download:  65% data, RAM pass 2/3, uPage 0, " + b2 + of + ", ",
        "download:  65% waiting, RAM pass 2/3, uPage 0, " + b2 + of + ", ",
        "download:  95% data, RAM pass 3/3, uPage 0, " + b3 + of + ", ",
        "download:  95% waiting, RAM pass 3/3, uPage 0, " + b3 + of + ", ",
        "download:  95% finale, RAM pass 3/3, uPage 0, " + b3 + of + ", ",
        "download: 100% done, RAM pass 3/3, uPage 0, " + b3 + of + ", ",
    };
}
// 0x4000 samples: 0x1000 words per RAM, 12 KiB.
const std::vector<std::string> PROGRESS_LINES = progress_lines("12.0 KiB", "24.0 KiB", "36.0 KiB");

// Compares err line by line with the expected list, in order. The text passed in must hold
// progress lines and nothing else, so a caller with error messages after them cuts those off
// first. A failed ASSERT leaves this helper, not the test that called it.
void expect_progress_lines(const std::string& err, const std::vector<std::string>& lines = PROGRESS_LINES) {
    std::istringstream in(err);
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) {
        // An extra line in err stops the comparison here, before lines[n] would be read past its
        // end.
        ASSERT_LT(n, lines.size()) << err;
        const std::string& want = lines[n++];
        // getline removes the newline, so it is put back before comparing. An entry that ends in a
        // newline thereby demands that the line ends there, while an entry that ends in ", "
        // matches just the start and leaves the rate open.
        EXPECT_EQ((line + "\n").substr(0, want.size()), want) << err;
        // A trailing space marks the entries that go on with a rate. Its number depends on the
        // clock, so only its unit at the end of the line is checked.
        if (want.back() == ' ') {
            EXPECT_EQ(line.substr(line.size() - 2), "/s") << line;
        }
    }
    // The loop also ends when err has too few lines; this count catches a download whose progress
    // stopped early.
    EXPECT_EQ(n, lines.size()) << err;
}

TEST_F(Module_Tool_Test, DownloadWithNamedParametersArmAndTrigger) {
    Tool_Result r = kavex("--sim download 1 --style sine --freq 1e6 --length 0x4000 --arm --trigger");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SN 1 AWG620: downloaded Sine (code 1), 16384 samples, delay 0, 1 uPage(s) from 0, armed, triggered\n");
    expect_progress_lines(r.err);

    r = kavex("--sim --json download 1 --style ramp --div-a 3 --div-b 0x2 --delay 16");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"sn\": 1, \"model\": \"AWG620\", \"style\": \"RAMP\", \"code\": 31, \"length\": 1024, \"delay\": 16, "
              "\"upage_start\": 0, \"upages\": 1, \"wrapped\": 0, \"first_wrapped\": null, \"armed\": false, "
              "\"triggered\": false, \"status\": 0}\n");

    // 16 M samples are 4 M words: more than the module's 16 uPages hold.
    r = kavex("--sim download 1 --length 16777216");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Refused before the progress starts, naming the longest length:
    // 16 uPages of 0xFFF0 words, 4 samples a word.
    EXPECT_EQ(r.err,
              "kavex: the waveform does not fit: 16777216 samples (with the delay) need 4194304 words per RAM, the "
              "AWG620 holds 1048320 in its 16 free uPage(s); the longest it takes is 4193280 samples with a delay "
              "of 0\n");
}

// 0x4000 samples are 0x1000 words, or 12288 bytes per RAM. In packets of 1023 bytes that is 12
// full ones (12276 bytes) and a last one of 12 bytes, so 13 per RAM and 39 for the three RAMs.
TEST_F(Module_Tool_Test, FaultsFromTheBusFileFailTheDownloadWithOneLine) {
    // 0x4000 samples on three RAMs: 13 data packets each.
    struct {
        // Appended to the module's line in the bus file. Both faults count transfers on endpoint 2
        // from 0: fail_at=5 lets five through and fails the sixth, hence "after 5 of 39".
        // vanish_at=12 takes the module away when one packet of the first RAM is still to come.
        const char* faults;
        // The last line of stderr, newline included. The shell check reuses it without its first
        // seven characters.
        const char* line;
    } cases[] = {
        {"vanish_at=12 fault_ep=0x02",
         "kavex: download failed: module 1 left the bus after 12 of 39 data transfers; its memory is incomplete\n"},
        {"fail_at=5 fault_ep=0x02",
         "kavex: download failed: a transfer to module 1 failed after 5 of 39 data transfers (EP2 OUT: "
         "LIBUSB_ERROR_IO after 0 of 1023 bytes); its memory is incomplete and the waveform was dropped\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        write_file(dir / "bus.txt", std::string("module pid=0x100 cat=2 subcat=2 sn=1 name=AWG620 ") + c.faults + "\n");
        Tool_Result r = kavex("--sim --sim-bus bus.txt download 1 --length 0x4000 --arm");
        // Although the command asks for --arm, stdout stays empty: neither the download nor the
        // arming is reported as done.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The progress still ends at 100; the last line says what happened.
        EXPECT_NE(r.err.find("download: 100% done, "), std::string::npos) << r.err;
        // stderr begins with progress lines, so the message is looked for from the end. Comparing
        // from there to the end of the text also proves that nothing is printed after it.
        const std::size_t at = r.err.rfind("kavex: ");
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(at), c.line);

        // The same through the shell: the line fails, the shell goes on and exits 1.
        r = kavex("--sim --sim-bus bus.txt shell 1", ":data_length = 0x4000\n:download\n:quit\n");
        EXPECT_EQ(r.status, 1);
        // The shell reports the same text behind "error: " where the command line has "kavex: ".
        // That prefix is seven characters long, and c.line + 7 skips it.
        EXPECT_NE(r.err.find(std::string("error: ") + (c.line + 7)), std::string::npos) << r.err;
    }
}

// Global options such as --sim, --json and --sim-bus are accepted before and after the command
// name, and a value may follow its option after a space or an equals sign.
TEST_F(Module_Tool_Test, GlobalOptionsGoAnywhereAndTakeEqualsValues) {
    write_file(dir / "bus.txt", "module pid=0x100 cat=2 subcat=2 sn=7 name=AWG620\n");
    // In the last row the value holds an equals sign of its own: --d is given 0=0.5, so the text
    // after the first equals sign has to stay in one piece.
    struct {
        const char* args;
        const char* out_starts;
    } cases[] = {
        {"list --sim", "PID    SN"},
        {"--sim list --json", "{"},
        {"--sim-bus=bus.txt list", "PID    SN"},               // the bus file implies --sim
        {"list --sim-bus bus.txt --json", "{"},
        {"--sim download 1 --style=ramp --div-a=3 --length=0x100", "SN 1 AWG620: downloaded RAMP"},
        {"--sim download 1 --style pulse --d=0=0.5", "SN 1 AWG620: downloaded Pulse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Tool_Result r = kavex(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins with the expected string. The tables below use the same test.
        EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out;
    }
    const Tool_Result bus = kavex("list --sim-bus=bus.txt");
    // Serial number 7 is not on the built-in bus, whose modules are 1 to 5, so this row can only
    // come from bus.txt. The newline in front ties the match to the start of a row.
    EXPECT_NE(bus.out.find("\n0x0100 7 "), std::string::npos) << bus.out;
    // The tool and the library are built with one version, so the same macro is expected in both
    // places. No bus option is needed to print it.
    const Tool_Result v = kavex("-V");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("kavex ") + KAVEX_VERSION + " (library " + KAVEX_VERSION + ")\n");
}

TEST_F(Module_Tool_Test, RunStopTrigger) {
    // One module through consecutive commands (a state file keeps it).
    struct {
        const char* args;
        int status;
        const char* out;  // the start of stdout
        const char* err;  // the start of stderr
    } cases[] = {
        // The simulated AWG620 after opening: no status bit set (it has no
        // FPGA, so no burst mode either).
        {"status 1", 0, "SN 1 AWG620: idle (no status bit set) (status 0x0000)\n", ""},
        {"--json status 1", 0,
         "{\"sn\": 1, \"model\": \"AWG620\", \"family\": \"AWG\", \"status\": {\"word\": 0, \"armed\": false, \"burst_mode\": false, "
         "\"auto_sgn\": false, \"auto_trig\": false, \"slave\": false, \"with_guard_page\": false, \"inf_loop\": false, "
         "\"clock_freq_change\": false}}\n",
         ""},
        {"trigger 1", 1, "",
         "kavex: module 1 is not armed (idle (no status bit set)): a trigger would start nothing; arm it with "
         "'kavex download 1 ... --arm' or 'kavex run 1'\n"},
        {"run 1", 0, "SN 1 AWG620: run sent; the module reports ARMED (status 0x0001)\n", ""},
        {"trigger 1", 0, "SN 1 AWG620: trigger sent; the module reports ARMED (status 0x0001)\n", ""},
        {"trigger 1 --count 3", 0, "SN 1 AWG620: trigger sent 3 times; the module reports ARMED (status 0x0001)\n", ""},
        {"stop 1", 0, "SN 1 AWG620: stop sent; the module reports idle (no status bit set) (status 0x0000)\n", ""},
        {"--json stop 1", 0,
         "{\"sn\": 1, \"model\": \"AWG620\", \"family\": \"AWG\", \"done\": \"stop sent\", \"status\": {\"word\": 0, ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Tool_Result r = kavex(std::string("--sim --sim-state run.state ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        if (!*c.err) {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(Module_Tool_Test, BadInputAndMissingModules) {
    struct {
        const char* args;
        int status;
        const char* err;  // the start of stderr
    } cases[] = {
        {"download", 2, "kavex download: which module? give its serial number (see kavex download --help)\n"},
        {"download 1 2", 2, "kavex download: '2' is not a serial number (0..255)"},
        {"download x", 2, "kavex download: 'x' is not a serial number (0..255)"},
        {"download 1 --bogus", 2, "kavex download: '--bogus' is no option of an AWG module"},
        {"download 1 --style squiggle", 2, "kavex download: --style takes sine, sin_ab, "},
        {"download 1 --freq abc", 2, "kavex download: --freq takes a finite real number, not 'abc'"},
        {"download 1 --style ramp --div-a -1", 2,
         "kavex download: --div-a takes a number 0..0xFFFFFFFF (decimal, or hexadecimal with 0x), not '-1'"},
        // A leading zero is no octal prefix: 010 is ten, and 08 is a number too.
        {"info 010", 1, "kavex: no module with serial number 10 on the bus\n"},
        {"download 08", 1, "kavex: no module with serial number 8 on the bus\n"},
        // Values out of a parameter's range are refused with the range.
        {"download 1 --freq -5", 2,
         "kavex download: --freq -5 is out of range: Hz, 0 < f <= clock/2 (1 GHz at a clock of 2 GHz)"},
        // A frequency in milli-hertz below what the module makes, a prefix SI does not have.
        {"download 1 --freq 2mHz", 2, "kavex download: --freq 2mHz is below what the module makes"},
        {"download 1 --freq 2K", 2, "kavex download: --freq takes a finite real number, not '2K': 'K' is no SI prefix"},
        // The clock bounds the frequency, and has its own range.
        {"download 1 --clock 1e9 --freq 6e8", 2, "kavex download: --freq 6e8 is out of range: Hz, 0 < f <= clock/2 "
                                                 "(500 MHz at a clock of 1 GHz)"},
        {"download 1 --clock 50G", 2, "kavex download: --clock 50G is out of range: Hz, 1 MHz..12.799 GHz"},
        // A marker edge inside a memory word (4 samples on the AWG620).
        {"download 1 --marker1-width 6", 2, "kavex download: --marker1-width 6 is finer than one memory word"},
        {"download 1 --freq 1e20", 2, "kavex download: --freq 1e20 is out of range: Hz, 0 < f <= clock/2"},
        {"download 1 --freq 1.1G", 2, "kavex download: --freq 1.1G is out of range"},
        {"download 1 --style constant --value 0x1FFFF", 2,
         "kavex download: --value 0x1FFFF is out of range: 12-bit code 0..0xFFF"},
        {"download 1 --style pulse --amp 1.5", 2, "kavex download: --amp 1.5 is out of range: fraction of full scale, 0..1"},
        {"download 1 --style ramp --div-b 0", 2, "kavex download: --div-b 0 is out of range: divisor"},
        {"download 1 --freq 0x10", 2, "kavex download: --freq takes a finite real number, not '0x10'"},
        {"download 1 --style n_tone", 2, "kavex download: style n_tone plays the tones it is given: give n_tone.tones"},
        {"download 1 --tone 1e6", 2, "kavex download: style sine has no parameter --tone (it takes --freq)"},
        {"download 1 --style n_tone --tone 1e6,x", 2, "kavex download: --tone takes rows of frequency (Hz), gain (dB)"},
        {"download 1 --style ramp --freq 1e6", 2,
         "kavex download: style ramp has no parameter --freq (it takes --div-a, --div-b)"},
        {"download 1 --length 0x", 2, "kavex download: --length takes a number 1..16777216"},
        {"download 1 --length", 2, "kavex download: --length needs a value"},
        {"download 1 --file missing.wfa", 2, "kavex: cannot read the waveform file missing.wfa\n"},
        {"download 1 --file .", 2, "kavex: . is a folder, not a waveform file\n"},
        {"run", 2, "kavex run: which module? give its serial number"},
        {"stop 256", 2, "kavex stop: '256' is not a serial number (0..255)"},
        {"trigger 1 --count 0", 2, "kavex trigger: --count takes a number 1..1000"},
        {"shell", 2, "kavex shell: which module? give its serial number"},
        {"shell 1 2", 2, "kavex shell: '2' is not a serial number (0..255)"},
        {"plot 1 x.png --model 0x1400", 2, "kavex plot: --model is for plots without a module"},
        // Missing modules name the serial numbers on the bus.
        {"download 9", 1,
         "kavex: no module with serial number 9 on the bus\n"
         "Serial numbers on the bus: 1 (AWG620, pid 0x0100) 2 (DSM737, pid 0x0101) 3 (DSM526, pid 0x0101) "
         "4 (SYN841, pid 0x0101) 5 (WM455, pid 0x0002)\n"
         "'kavex list' lists the modules ('kavex --sim list' the simulated bus).\n"},
        {"shell 42", 1, "kavex: no module with serial number 42 on the bus\nSerial numbers on the bus: 1 (AWG620"},
        {"trigger 200", 1, "kavex: no module with serial number 200 on the bus\n"},
        // A module of another family takes its family's options (a DSM a chirp, see
        // dsm_tool_test; DSM2, SYN and WM below).
        {"download 4 --style ramp", 2, "kavex download: '--style' is no option of a SYN module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Tool_Result r = kavex(std::string("--sim ") + c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
}

// A constant after a delay, downloaded into each AWG model and read back from
// the module memory: the idle code 0x800 over the delay, then the constant.
TEST_F(Module_Tool_Test, PlotReadsTheModuleMemoryOfEveryLayout) {
    // The module is described to the simulated bus by subcat and aux, and those two are what
    // differ between the rows.
    struct {
        int subcat, aux;
        // Used only to label a failure. The bus file calls each of these modules X, so the memory
        // layout cannot be picked by the name.
        const char* model;
    } models[] = {{2, 0, "AWG620"}, {2, 9, "AWG"},     {2, 2, "AWG640"}, {6, 3, "AWG626"},
                  {5, 0, "AWG_680"}, {3, 0, "DWG_315_Tester"}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.model);
        // The bus file is written again for each model, always with serial number 7, so the same
        // plot command serves them all.
        write_file(dir / "bus.txt", kavex_tool::sformat("module pid=0x100 cat=2 subcat=%d aux=%d sn=7 name=X\n", m.subcat, m.aux));
        const Tool_Result r =
            kavex("--sim --sim-bus bus.txt plot 7 m.png --style constant --value 0xABC --length 6 --delay 4 --csv m.csv");
        ASSERT_EQ(r.status, 0) << r.err;
        // The delay counts as part of the waveform: 4 samples of delay and 6 of the constant make
        // the 10 samples reported. "0 differ" is the tool's own comparison of the memory with the
        // generator.
        EXPECT_EQ(r.out, "m.png: 1000x500, 10 samples, 1 uPage(s), read back from the module memory, 0 differ from the "
                         "generator\n");
        // Four idle codes, then six times 0xABC. Comparing the whole vector also checks its
        // length, so samples that only fill up the last memory word must not appear in the file.
        EXPECT_EQ(csv_codes("m.csv"), (std::vector<uint32_t>{0x800, 0x800, 0x800, 0x800, 0xABC, 0xABC, 0xABC, 0xABC,
                                                             0xABC, 0xABC}));
        EXPECT_EQ(png_size(read_file(dir / "m.png")), std::make_pair(1000u, 500u));
    }
    // A model whose layout the reader does not know: the download ran, the plot cannot.
    write_file(dir / "bus.txt", "module pid=0x100 cat=2 subcat=7 sn=7 name=WM455\n");
    // The name WM455 does not turn this into a WM module: pid, cat and subcat decide, and with
    // subcat 7 it is handled as an AWG whose id the reader cannot map.
    const Tool_Result r = kavex("--sim --sim-bus bus.txt --json plot 7 w.png");
    EXPECT_EQ(r.status, 1);
    // Searched for anywhere in stderr, because the download that ran first may have written there
    // as well.
    EXPECT_NE(r.err.find("kavex: module id 0x4000 has no memory layout that can be read back\n"), std::string::npos)
        << r.err;
}

TEST_F(Module_Tool_Test, ShellPropertyLinesDoNotRepeatTheOpeningReport) {
    // The connection's opening report is not a message of the property line.
    const Tool_Result r = kavex("--sim shell 1", ":code\n:code\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "code = sine\ncode = sine\n");
}

TEST_F(Module_Tool_Test, ShellTakesCommandLinesAndPropertiesFromStandardInput) {
    const Tool_Result r = kavex("--sim shell 1",
                                "!arm\n"
                                "# a comment line sends nothing\n"
                                ":data_length 0x400  # a comment after a ':' line\n"
                                ":wave --style constant --value 0xABC --length 8 --delay 4\n"
                                ":download\n"
                                ":plot s.png\n"
                                "\n"
                                ":quit\n"
                                "never run\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Talk lines only when they hold text.
    EXPECT_EQ(r.out,
              "data_length = 1024 (0x400)\n"
              "waveform: Constant (code 101), 8 samples, delay 4\n"
              "downloaded Constant (code 101), 8 samples, delay 4, 1 uPage(s) from 0\n"
              "s.png: 12 samples from the module memory, 0 differ from the generator\n");
    // 4 + 8 samples: 3 words, rounded up to 4 words (12 bytes) per RAM.
    expect_progress_lines(r.err, progress_lines("12 B", "24 B", "36 B"));
    EXPECT_EQ(png_size(read_file(dir / "s.png")), std::make_pair(1000u, 500u));

    // A script ends at its first failed line, with status 1 and the error on
    // stderr: a line no table takes, a read-only key, an unknown ':' line, a
    // value that is no number.
    struct {
        const char* line;
        const char* out;
        const char* error;
    } failing[] = {
        {"foo bar", "Talk:  NULL command: foo bar\n",
         "error: 'foo bar' is no command of the module's language (:help lists the tool's ':' lines)\n"},
        {":style = 3", "", "error: style is read only\n"},
        {":para_d9", "", "error: unknown ':para_d9' (:help lists the tool's lines, :props the settings)\n"},
        {":delay x", "", "error: delay takes a number 0..16777216 (decimal, or hexadecimal with 0x), not 'x'\n"},
        // A trigger as kavex trigger takes it: only on an armed module.
        {":trigger", "",
         "error: module 1 is not armed (idle (no status bit set)): a trigger would start nothing; arm it with ':arm'\n"},
    };
    for (const auto& f : failing) {
        SCOPED_TRACE(f.line);
        const Tool_Result e = kavex("--sim shell 1", std::string(":code\n") + f.line + "\n:code\n");
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.out, std::string("code = sine\n") + f.out);
        EXPECT_EQ(e.err, std::string(f.error) + "kavex shell: stopped at line 2, which failed\n");
    }
    const Tool_Result armed = kavex("--sim shell 1", ":arm\n:trigger\n");
    EXPECT_EQ(armed.status, 0) << armed.err;
    EXPECT_EQ(armed.out, "arm sent; the module reports ARMED (status 0x0001)\n"
                         "trigger sent; the module reports ARMED (status 0x0001)\n");

    // Without a download in the session the plot is what the memory holds:
    // on a fresh bus nothing, so the generator's codes.
    const Tool_Result g = kavex("--sim shell 1", ":plot g.svg\n");
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.out, "note: the memory of module 1 holds no waveform; plotting the generator's codes\n"
                     "g.svg: 1024 samples from the generator\n");
}

TEST_F(Module_Tool_Test, DemoRunsTheWholePathAndWritesThePlot) {
    // Neither --sim nor a bus file is given: demo works on the simulated bus by itself.
    const Tool_Result r = kavex("demo --out out");
    ASSERT_EQ(r.status, 0) << r.err;
    // The fixed parts of the report are searched one by one, so the text between them may change.
    // Together they cover the module list, the opening, the memory comparison, the waveform and
    // the single trigger.
    for (const char* part : {"== 1. The modules on the simulated bus", "0x0100 1    AWG620", "== 2. Open the AWG, SN 1",
                             "armed: yes, triggers: 1\n", "memory      every sample holds the generator's code\n",
                             "waveform    Sine, 16384 samples, 1 uPage(s)\n", "run         armed yes, triggered 1 time(s)\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    // The demo's sine has 16384 samples, the length behind the default list, so no list of its own
    // is needed.
    expect_progress_lines(r.err);
    EXPECT_EQ(png_size(read_file(dir / "out" / "demo.png")), std::make_pair(1000u, 500u));
    EXPECT_NE(read_file(dir / "out" / "demo.svg").find("<svg"), std::string::npos);
}

}  // namespace

namespace {

// A separate fixture for mistakes in use and for the JSON form. It has the same kavex helper as
// Module_Tool_Test but not the CSV reader.
class Module_Use_Test : public kavex_test::Temp_Dir_Test {
protected:
    Tool_Result kavex(const std::string& args, const std::string& input = "") {
        return run_kavex(dir.path(), args, input);
    }
};

// A module that still runs its boot firmware takes no waveform: the commands
// say so instead of reporting a download that went nowhere.
TEST_F(Module_Use_Test, BootFirmwareModuleIsRefused) {
    // fw=boot makes the simulated module report its boot firmware; the rest of the line describes
    // an ordinary AWG620 that would take a download.
    write_file(dir / "bus.txt", "module pid=0x100 cat=2 subcat=2 sn=1 name=AWG620 fw=boot\n");
    // Each command that would put a waveform into the module or start one has to refuse it,
    // including demo, which here gets the bus file instead of its own bus.
    for (const char* c : {"download 1 --arm", "run 1", "plot 1 p.png", "demo"}) {
        SCOPED_TRACE(c);
        const Tool_Result r = kavex(std::string("--sim --sim-bus bus.txt ") + c);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("kavex: module 1 runs its boot firmware (Kavex Boot Firmware, aux 255), not the module "
                             "firmware; it takes no waveform until the module firmware is loaded\n"),
                  std::string::npos)
            << r.err;
        // The error alone is not enough: stdout must not claim a download next to it.
        EXPECT_EQ(r.out.find("downloaded"), std::string::npos) << r.out;
    }
    // plot is refused before it writes its picture, so no file is left that could pass for a
    // result.
    EXPECT_FALSE(std::filesystem::exists(dir / "p.png"));
}

// kavex boot is offered only for a module whose boot image is known (DSM737
// of category 3.1; none for subcategory 7), in the list and in the refusal.
TEST_F(Module_Use_Test, BootIsOfferedWhereItsImageIsKnown) {
    write_file(dir / "bus.txt", "module pid=0x101 cat=3 subcat=7 sn=20 name=DSMX fw=boot option=2\n"
                                "module pid=0x101 cat=3 subcat=1 sn=21 name=DSM737 fw=boot option=2\n");
    const Tool_Result list = kavex("--sim-bus bus.txt list");
    EXPECT_NE(list.out.find(" 0    BOOT 1.0 (boot firmware)\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("'kavex boot 20'"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("(boot firmware: 'kavex boot 21' loads the module firmware)"), std::string::npos);
    for (const char* sn : {"20", "21"}) {
        SCOPED_TRACE(sn);
        const Tool_Result r = kavex(std::string("--sim-bus bus.txt run ") + sn);
        EXPECT_EQ(r.status, 1);
        const std::string hint = std::string("'kavex info ") + sn + "' shows the firmware it runs" +
                                 (sn == std::string("21") ? "; 'kavex boot 21' loads it.\n" : ".\n");
        ASSERT_GE(r.err.size(), hint.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - hint.size()), hint);
    }
}

TEST_F(Module_Use_Test, WaveformFileMistakes) {
    write_file(dir / "nocode.wfa", "NAME=x\nDATALENGTH=00000100\n");
    write_file(dir / "big.wfa", "NAME=x\nWAVEFORM_CODE=99999\nDATALENGTH=00000100\n");
    write_file(dir / "minus.wfa", "NAME=x\nWAVEFORM_CODE=-1\nDATALENGTH=00000100\n");
    write_file(dir / "flat.wfa", "NAME=flat\nWAVEFORM_CODE=101\nDATALENGTH=00000010\nMEMORYDEPTH=00000010\n"
                                 "DELAY=00000000\nPARA_N_U=1\nPARA_U0=00000ABC\nPARA_N_D=0\n");
    struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"download 1 --file nocode.wfa", "kavex: nocode.wfa is no waveform file: it names no WAVEFORM_CODE\n"},
        {"plot 1 p.png --file nocode.wfa", "kavex: nocode.wfa is no waveform file: it names no WAVEFORM_CODE\n"},
        {"plot p.png --file nocode.wfa", "kavex: nocode.wfa is no waveform file: it names no WAVEFORM_CODE\n"},
        {"download 1 --file big.wfa",
         "kavex: big.wfa: WAVEFORM_CODE 99999 is no style's code: a waveform code is 0..511 (the style table) or 512 "
         "(the user data table)\n"},
        {"download 1 --file minus.wfa",
         "kavex: minus.wfa: WAVEFORM_CODE -1 is negative: a waveform code is 0..511 (the style table) or 512 (the "
         "user data table)\n"},
        {"download 1 --file flat.wfa --style ramp",
         "kavex download: --file takes the whole waveform from the file; drop --style (see kavex download --help)\n"},
        {"download 1 --length 8 --file flat.wfa",
         "kavex download: --file takes the whole waveform from the file; drop --length (see kavex download --help)\n"},
        {"plot p.png --file flat.wfa --value 3",
         "kavex plot: --file takes the whole waveform from the file; drop --value (see kavex plot --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Tool_Result r = kavex(std::string("--sim ") + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "p.png"));
    const Tool_Result ok = kavex("--sim plot 1 f.png --file flat.wfa");
    EXPECT_EQ(ok.status, 0) << ok.err;
}

// --json gives JSON, or a usage error where a command has no JSON form.
TEST_F(Module_Use_Test, JsonOutputIsJsonOnly) {
    const Tool_Result d = kavex("--json demo --out out");
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out.rfind("{\"sn\": 1, \"model\": \"AWG620\", \"module_id\": 4096, \"style\": \"Sine\", "
                          "\"samples\": 16384, \"upages\": 1, \"mismatches\": 0, \"armed\": true, \"triggers\": 1, "
                          "\"png\": ",
                          0),
              0u)
        << d.out;
    EXPECT_EQ(d.out.find('\n'), d.out.size() - 1) << d.out;  // one line: the summary object
    EXPECT_EQ(png_size(read_file(dir / "out" / "demo.png")), std::make_pair(1000u, 500u));

    // A failure prints one JSON object: what went wrong, and the outcome.
    write_file(dir / "boot.txt", "module pid=0x100 cat=2 subcat=2 sn=1 name=AWG620 fw=boot\n");
    const struct {
        const char* args;
        int status;
        const char* outcome;
        const char* error_starts;
    } failures[] = {
        {"--sim --json status 9", 1, "not_found", "no module with serial number 9 on the bus\n"},
        {"--sim --json trigger 1", 1, "not_armed", "module 1 is not armed (idle (no status bit set))"},
        {"--sim --json run 5", 1, "not_supported", "a WM module runs its table when it is downloaded"},
        {"--sim --json download 1 --length 0", 2, "usage", "download: --length 0 is out of range: 1..16777216"},
        {"--sim --json download 1 --length 16777216", 1, "bad_argument", "the waveform does not fit: "},
        {"--sim --sim-bus boot.txt --json run 1", 1, "boot_firmware_running", "module 1 runs its boot firmware"},
        {"--json --frobnicate list", 2, "usage", "unknown option '--frobnicate'"},
        {"--sim --json plot 1 x.jpg", 1, "file_error", "the picture file must end in .png or .svg: x.jpg"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.args);
        const Tool_Result r = kavex(f.args);
        EXPECT_EQ(r.status, f.status);
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;  // one line
        const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << r.out;
        EXPECT_EQ(j.size(), 2u) << r.out;
        EXPECT_EQ(j.value("outcome", ""), f.outcome) << r.out;
        EXPECT_EQ(j.value("error", "").rfind(f.error_starts, 0), 0u) << r.out;
        EXPECT_NE(r.err, "");  // said on stderr too
    }

    const Tool_Result s = kavex("--sim --json shell 1", ":code\n");
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.out,
              "{\"error\": \"shell: the shell prints text; --json is not available for it\", \"outcome\": \"usage\"}\n");
    EXPECT_EQ(s.err, "kavex shell: the shell prints text; --json is not available for it (see kavex shell --help)\n");
}

}  // namespace

// The shell keeps its history when it runs on a terminal, so this test needs one. script(1) runs
// the command on a pseudo-terminal; where it is missing the test is skipped, not failed.
TEST_F(Module_Tool_Test, ShellHistoryOnATerminalKeepsTheLastThousandLines) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
    const std::filesystem::path hist = dir / ".kavex_history";
    {
        // The inner block closes the stream, which writes out its buffer before the tool reads the
        // file.
        std::ofstream f(hist);
        f << "_HiStOrY_V2_\n";
        // The history file writes a space as \040, so these entries stand for ":code 1" to ":code
        // 1500". The number in each shows later which ones were kept.
        for (int i = 1; i <= 1500; ++i) f << ":code\\040" << i << "\n";
    }
    write_file(dir / "typed.txt", ":code\n:quit\n");
    // HOME points to the test's folder, so the tool finds the prepared history there and leaves
    // the user's own alone; KAVEX_BACKEND is removed so that the caller's environment has no say.
    // With -e, script returns the exit status of the tool, which the check below relies on, and
    // /dev/null takes the recording.
    const std::string cmd = "cd '" + dir.path().string() + "' && env -u KAVEX_BACKEND HOME='" + dir.path().string() +
                            "' script -qec '" + KAVEX_BINARY_DIR + "/tools/kavex/kavex --sim shell 1' /dev/null" +
                            " <typed.txt >typed.out 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "typed.out");
    std::istringstream in(read_file(hist));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // the header, the newest 998 of the old lines, then the two typed ones;
    // a second session still reads the file (the header is kept)
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines[0], "_HiStOrY_V2_");
    // 1500 old lines and 2 typed ones are 1502. A thousand are kept, so the oldest 502 go and
    // number 503 comes first. The 998 old lines fill the places 1 to 998, and the typed ones
    // follow at 999 and 1000.
    EXPECT_EQ(lines[1], ":code\\040503");
    EXPECT_EQ(lines[999], ":code");
    EXPECT_EQ(lines[1000], ":quit");
}

TEST_F(Module_Tool_Test, ShellOnATerminalCompletesWithTab) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
    // ":data_le" and Tab complete to the property.
    write_file(dir / "typed.txt", ":data_le\t\n:quit\n");
    // The same call as in the history test. The Tab in typed.txt reaches the line editor as a key
    // press because the shell sees a terminal.
    const std::string cmd = "cd '" + dir.path().string() + "' && env -u KAVEX_BACKEND HOME='" + dir.path().string() +
                            "' script -qec '" + KAVEX_BINARY_DIR + "/tools/kavex/kavex --sim shell 1' /dev/null" +
                            " <typed.txt >typed.out 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir / "typed.out");
    // The newline in front separates the answer from the echo of what was typed, where a colon
    // stands before the name. If Tab did not complete, the shell would get an unknown name and
    // print no value.
    EXPECT_NE(read_file(dir / "typed.out").find("\ndata_length = "), std::string::npos)
        << read_file(dir / "typed.out");
}

TEST_F(Module_Tool_Test, TheReadmeWaveformFileExampleDownloadsAsItSays) {
    // The example is taken from the README itself, so a change there that the tool cannot read, or
    // that gives another waveform, fails this test.
    const std::string readme = read_file(std::filesystem::path(KAVEX_SOURCE_DIR) / "README.md");
    const std::size_t at = readme.find("```\nNAME=ramp\n");
    ASSERT_NE(at, std::string::npos);
    // The search starts after the three backticks of the opening fence, which it would otherwise
    // find again.
    const std::size_t end = readme.find("```", at + 3);
    // Skips the three backticks and the newline after them, and stops just before the closing
    // fence, so the file holds the lines of the example and nothing else.
    write_file(dir / "ramp.wfa", readme.substr(at + 4, end - at - 4));
    const Tool_Result r = kavex("--sim download 1 --file ramp.wfa");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SN 1 AWG620: downloaded RAMP (code 31), 1024 samples, delay 0, 1 uPage(s) from 0\n");
}

TEST_F(Module_Tool_Test, DsmTwoSynAndWmThroughTheirOwnOperations) {
    // The built-in bus: DSM2 SN 3, SYN SN 4, WM SN 5.
    struct {
        const char* args;
        int status;
        const char* out_starts;
        const char* err;
    } cases[] = {
        {"download 5 --style ramp --freq-a 3 --freq-b 2", 0, "SN 5 WM_455: table downloaded, running\n", ""},
        {"download 3 --chirp1 1000 --chirp2 2000 --reset-t3 7 --triangle", 0, "SN 3 DSM_526: settings written\n", ""},
        {"download 4 --freq-code-a 0x1A2B3C4D --phase-code-b 0x234", 0, "SN 4 SYN_841: settings written\n", ""},
        // The module keeps 12 bits of a phase code, one byte of a DSM2 reset time.
        {"download 4 --phase-code-b 0x1234", 2, "", "kavex download: --phase-code-b 0x1234 is out of range: 0..0xFFF"},
        {"download 3 --reset-t1 256", 2, "", "kavex download: --reset-t1 256 is out of range: 0..255"},
        // What was sent, then what the status word says, and why it does not
        // show a DSM2's or a SYN's state.
        {"run 3", 0,
         "SN 3 DSM_526: free run sent; the module reports idle (no status bit set) (status 0x0000): a DSM2 keeps its "
         "run, arm and abort state in its FPGA, which the status word does not show\n",
         ""},
        {"run 3 --arm", 0, "SN 3 DSM_526: arm sent; the module reports ", ""},
        {"stop 3", 0, "SN 3 DSM_526: abort sent; the module reports ", ""},
        {"run 4", 0, "SN 4 SYN_841: reset released; the module reports ", ""},
        {"stop 4", 0, "SN 4 SYN_841: reset sent; the module reports ", ""},
        {"stop 5", 0, "SN 5 WM_455: master reset sent; the module reports idle (no status bit set) (status 0x0000)\n", ""},
        {"status 5", 0, "SN 5 WM_455: ", ""},
        {"--json status 3", 0, "{\"sn\": 3, \"model\": \"DSM_526\", \"family\": \"DSM2\", \"status\": {\"word\": ", ""},
        {"run 5", 1, "", "kavex: a WM module runs its table when it is downloaded: kavex download 5\n"},
        {"trigger 4", 1, "", "kavex: a SYN module has no trigger; 'kavex run 4' starts it\n"},
        {"download 4", 2, "", "kavex download: a SYN module needs its settings (see kavex download --help)\n"},
        {"download 5 --style pulse", 2, "", "kavex download: --style takes sine, ramp, not 'pulse'"},
        {"download 5 --freq-b 0", 2, "", "kavex download: --freq-b 0 is out of range: 1..0xFFFFFFFF"},
        {"download 3 --freq 1e6", 2, "", "kavex download: '--freq' is no option of a DSM2 module"},
        {"plot 4 s.png", 2, "", "kavex: a SYN module has no waveform memory to draw (its settings act when they are set)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Tool_Result r = kavex(std::string("--sim ") + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    }
    // The WM table read back from the simulated module: 4096 samples.
    const Tool_Result p = kavex("--sim plot 5 w.png --style sine --csv w.csv");
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "w.png: 1000x500, 4096 samples, 1 uPage(s), read back from the module memory, 0 differ from the "
                     "generator\n");
    const std::string csv = read_file(dir / "w.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4097);  // the header and 4096 samples
    // The shell: command lines through the family's entry, errors on stderr.
    const Tool_Result sh = kavex("--sim shell 5", "# comment\n!sine\n:status\n:bogus\n:quit\n");
    EXPECT_EQ(sh.status, 1);
    EXPECT_NE(sh.out.find("status = "), std::string::npos) << sh.out;
    EXPECT_EQ(sh.err, "error: unknown ':bogus' (:help lists the tool's lines, :props the settings)\n"
                      "kavex shell: stopped at line 4, which failed\n");
}
