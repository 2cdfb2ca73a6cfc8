// kavex set and get, and the module commands' values through the settings
// tables: refused with the range before anything reaches the module; the
// commands that only look or read change nothing on it.
#include <gtest/gtest.h>

#include <cstdlib>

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
