// kavex set and get, and the module commands' values through the settings
// tables: refused with the range before anything reaches the module; the
// commands that only look or read change nothing on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/temp_dir.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

class Settings_Tool_Test : public Temp_Dir_Test {
protected:
    Tool_Result kavex(const std::string& args) { return run_kavex(dir.path(), "--sim --sim-state bus.state " + args); }
    std::string saved() { return read_file(dir / "bus.state"); }
};

TEST_F(Settings_Tool_Test, InvalidValuesAreRefusedWithTheRangeAndNothingIsSent) {
    // Every module of the built-in bus as a first command leaves it.
    for (const char* prepare : {"download 1 --quiet", "download 2 --quiet", "set 3 chirp1 0x2000000", "set 4 freq_code_a 5",
                                "download 5 --quiet"})
        ASSERT_EQ(kavex(prepare).status, 0) << prepare;
    const struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"download 1 --freq 5GHz", "kavex download: --freq 5GHz is out of range: Hz, 0 < f <= clock/2 (1 GHz at a clock of 2 GHz)"},
        {"download 1 --style constant --value 4096", "kavex download: --value 4096 is out of range: 12-bit code 0..0xFFF"},
        {"download 1 --marker2-start 3", "kavex download: --marker2-start 3 is finer than one memory word"},
        {"download 1 --clock 1GHz --freq 501MHz", "kavex download: --freq 501MHz is out of range"},
        {"download 1 --freq 1mHz", "kavex download: --freq 1mHz is below what the module makes"},
        {"download 1 --loop-count x", "kavex download: --loop-count takes a number 0..4294967295"},
        {"download 2 --chirp1 0x200000000", "kavex download: --chirp1 0x200000000 is out of range: 0..0xFFFFFFFF"},
        {"download 2 --stop-frequency 2GHz", "kavex download: --stop-frequency 2GHz is out of range: Hz, 0 <= f < clock"},
        {"download 3 --marker-start 256", "kavex download: --marker-start 256 is out of range: 0..255"},
        {"download 4 --phase-code-a 70000", "kavex download: --phase-code-a 70000 is out of range: 0..0xFFF"},
        {"download 5 --freq-b 0", "kavex download: --freq-b 0 is out of range: 1..0xFFFFFFFF"},
        {"set 1 clock 50G", "kavex set: clock 50G is out of range: Hz, 1 MHz..12.799 GHz"},
        {"set 1 loop_count -3", "kavex set: loop_count takes a number 0..4294967295"},
        {"set 1 sine.freq 1MHz", "kavex set: sine.freq is part of what the next download writes: give it to the "
                                 "download ('kavex download 1 --freq 1MHz')"},
        {"set 1 nosuch 1", "kavex set: the AWG table has no setting 'nosuch' ('kavex get 1' lists them)"},
        {"set 3 reset_t1 256", "kavex set: reset_t1 256 is out of range: 0..255"},
        {"set 3 chirp1", "kavex set: give the settings as KEY VALUE pairs"},
        {"set 4 phase_code_b 0x1000", "kavex set: phase_code_b 0x1000 is out of range: 0..0xFFF"},
        {"set 5 sel 4", "kavex set: sel 4 is out of range: 0..3"},
        {"set 5 rz maybe", "kavex set: rz takes on or off (1 or 0), not 'maybe'"},
        {"get 3 nosuch", "kavex get: the DSM2 table has no setting 'nosuch'"},
    };
    const std::string before = saved();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Tool_Result r = kavex(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(saved(), before);  // the modules as they were, byte for byte
    }
}

TEST_F(Settings_Tool_Test, SetWritesAtOnceAndGetReadsBack) {
    Tool_Result r = kavex("set 3 chirp1 0x2000000 chirp2 0x4000000 chirp3 0x1000000 marker_width 9");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "chirp1                   0x2000000\n"
                     "chirp2                   0x4000000\n"
                     "chirp3                   0x1000000\n"
                     "marker_width             9 (0x9)\n");
    // Another process: the reported settings read back from the module, the
    // data length the chirp words gave ((0x4000000 - 0x2000000) / 0x1000000 + 1).
    r = kavex("get 3 chirp2 datalength marker_width triangle");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "chirp2                   0x4000000\n"
                     "datalength               3 (0x3)\n"
                     "marker_width             9 (0x9)\n"
                     "triangle                 -  (the module cannot report it; not written since it was opened)\n");
    r = kavex("--json get 3 chirp1 triangle");
    EXPECT_EQ(r.out, "{\"sn\": 3, \"model\": \"DSM_526\", \"family\": \"DSM2\", \"settings\": {\"chirp1\": 33554432, "
                     "\"triangle\": null}}\n");
    // What the library remembers, it shows in the process that wrote it.
    r = kavex("--json set 4 phase_code_a 0x123 freq_code_b 7");
    EXPECT_EQ(r.out, "{\"sn\": 4, \"model\": \"SYN_841\", \"family\": \"SYN\", \"settings\": {\"phase_code_a\": 291, "
                     "\"freq_code_b\": 7}}\n");
    EXPECT_EQ(kavex("set 1 loop_count 5 marker1_enabled off").out,
              "loop_count               5 (0x5)\nmarker1_enabled          off\n");
}

// status (look), get (resume) and the plot of what the memory keeps (look)
// leave the modules as they were.
TEST_F(Settings_Tool_Test, CommandsThatOnlyLookChangeNothing) {
    // The modules as commands leave them; a first status request makes a
    // module's controller state (the simulator keeps it from then on).
    for (const char* prepare : {"download 1 --style ramp --quiet", "download 2 --quiet", "set 3 chirp1 0x2000000",
                                "set 4 freq_code_a 5", "download 5 --quiet", "stop 2", "status 3", "status 4",
                                "status 5"})
        ASSERT_EQ(kavex(prepare).status, 0) << prepare;
    const std::string before = saved();
    for (const char* args : {"status 1", "status 2", "status 3", "status 4", "status 5", "get 1", "get 2", "get 3",
                             "get 4", "get 5", "info 2", "list", "plot 1 kept.png", "plot 5 kept.png"}) {
        SCOPED_TRACE(args);
        const Tool_Result r = kavex(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(saved(), before);
    }
    // A stopped DSM stays stopped: its status arms nothing.
    EXPECT_EQ(kavex("status 2").out, "SN 2 DSM737: BURST_MODE (status 0x0002)\n");
    // A DSM's memory cannot be read as kept: the plot says so and downloads nothing.
    const Tool_Result dsm = kavex("plot 2 kept.png");
    EXPECT_EQ(dsm.status, 1);
    EXPECT_EQ(dsm.err, "kavex: the memory of a DSM module cannot be drawn as an earlier command left it (the host "
                       "keeps where its waveform lies); give the options of a download to download one and draw it\n");
    EXPECT_EQ(saved(), before);
}

// run, stop and trigger open the module without its start-up settings but
// load what they need: run after a download in another process plays what
// it plays in the process that downloaded (the shell), for every family
// that runs, after a stop too.
TEST_F(Settings_Tool_Test, RunInAnotherProcessPlaysWhatItPlaysInTheSameOne) {
    const struct {
        const char* sn;
        const char* options;
    } cases[] = {{"1", "--style ramp --div-a 3"},
                 {"2", "--code triangle --chirp2 0x20000000"},
                 {"3", "--chirp1 1000 --chirp2 2000"},
                 {"4", "--freq-code-a 5 --phase-code-b 7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sn);
        std::filesystem::remove(dir / "bus.state");
        const Tool_Result one = run_kavex(dir.path(), std::string("--sim --sim-state bus.state --quiet shell ") + c.sn,
                                          std::string(":download ") + c.options + "\n:stop\n:run\n");
        ASSERT_EQ(one.status, 0) << one.err;
        const std::string same_process = saved();
        std::filesystem::remove(dir / "bus.state");
        for (const std::string& command : {std::string("download ") + c.sn + " --quiet " + c.options,
                                          std::string("stop ") + c.sn, std::string("run ") + c.sn})
            ASSERT_EQ(kavex(command).status, 0) << command;
        EXPECT_EQ(saved(), same_process);
    }
}

// plot SN on a WM module draws the table the module holds, as an earlier
// command left it, and writes none; given the download's options it
// downloads them and reads them back.
TEST_F(Settings_Tool_Test, WmPlotReadsTheTableBack) {
    ASSERT_EQ(kavex("download 5 --quiet --style ramp --freq-a 3 --freq-b 2").status, 0);
    const std::string before = saved();
    Tool_Result r = kavex("plot 5 w.png --csv w.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "w.png: 1000x500, 4096 samples, 1 uPage(s), the table the module holds\n");
    EXPECT_EQ(saved(), before);
    // The ramp (n / B) * A, the low 12 bits of it: n = 5 gives 6, n = 4095
    // gives 2047 * 3 = 6141, which plays 6141 - 4096 = 2045.
    const std::string csv = read_file(dir / "w.csv");
    EXPECT_EQ(csv.rfind("address,code,m1,m2,m3\n0,0,0,0,0\n1,0,0,0,0\n2,3,0,0,0\n3,3,0,0,0\n4,6,0,0,0\n5,6,0,0,0\n", 0),
              0u)
        << csv.substr(0, 120);
    EXPECT_NE(csv.find("\n4095,2045,0,0,0\n"), std::string::npos);
    // With options: downloaded and compared with the generator.
    r = kavex("plot 5 w.png --style ramp --freq-a 5 --freq-b 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "w.png: 1000x500, 4096 samples, 1 uPage(s), read back from the module memory, 0 differ from the "
                     "generator, 2456 of 4096 samples wrap (the first at address 1640), marked red\n");
    EXPECT_NE(saved(), before);
}

TEST_F(Settings_Tool_Test, HelpAndCompletionComeFromTheTables) {
    const Tool_Result h = run_kavex(dir.path(), "download --help");
    // A style parameter's default is what a new record plays.
    EXPECT_NE(h.out.find("      --amp X              fraction of full scale, 0..1 (default 1)\n"), std::string::npos)
        << h.out;
    EXPECT_NE(h.out.find("  --clock HZ               Hz, 1 MHz..12.799 GHz (default 2 GHz)\n"), std::string::npos);
    EXPECT_NE(h.out.find("  --phase-code-a WORD      0..0xFFF (default: as the module has it)\n"), std::string::npos);
    const Tool_Result r = run_kavex(dir.path(), "completion bash");
    write_file(dir / "kavex.bash", r.out);
    const std::string script = "cd '" + dir.path().string() + "' && bash -c 'source kavex.bash; "
                               "COMP_WORDS=(kavex set 3 chir); COMP_CWORD=3; _kavex; echo \"${COMPREPLY[*]}\"; "
                               "COMP_WORDS=(kavex download 2 --start-f); COMP_CWORD=3; _kavex; echo \"${COMPREPLY[*]}\"' "
                               "> offered.txt";
    ASSERT_EQ(std::system(script.c_str()), 0);
    EXPECT_EQ(read_file(dir / "offered.txt"), "chirp1 chirp2 chirp3\n--start-frequency\n");
}

}  // namespace
