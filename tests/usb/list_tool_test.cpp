// kavex list on the simulated bus: the built tool, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/temp_dir.h"

using namespace kavex_test;

namespace {

// Runs the built command-line tool through a shell and compares its exit status and text with what
// the simulated bus should give. The helper kavex() builds one command, collects stdout and stderr
// together and returns them with the exit status in a Tool_Run. Tests that need other modules
// first write bus.txt into the temporary folder and pass its path by option or by environment
// setting. Without such a file the tool lists its default simulated bus.
struct Tool_Run {
    int status;
    std::string out;
};

// Runs the tool with `args`, after the environment settings `env` ("A=b ...").
Tool_Run kavex(const std::string& args, const std::string& env = "") {
    // The logs stay in the test's working folder, not below the user's home.
    const std::string cmd = "env -u KAVEX_BACKEND -u KAVEX_SIM_BUS -u XDG_STATE_HOME KAVEX_LOG_DIR=. " + env + " " +
                            KAVEX_BINARY_DIR +
                            "/tools/kavex/kavex " + args + " 2>&1";
    // The string goes through the shell unquoted, so spaces in args or env separate words. The -u
    // options drop the caller's own settings before env is applied, so a test can still set
    // KAVEX_BACKEND itself.
    FILE* p = popen(cmd.c_str(), "r");
    // Status -1 means that popen failed or that the shell did not exit normally; a normal exit
    // gives 0 to 255.
    Tool_Run r{-1, ""};
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // The output is read to its end before pclose waits, so the tool cannot block on a full pipe.
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class List_Tool_Test : public Temp_Dir_Test {};

TEST_F(List_Tool_Test, DefaultBusListsOneModuleOfEachFamily) {
    const Tool_Run r = kavex("--sim list");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "PID    SN   NAME                 ALIAS                CAT     AUX  FIRMWARE\n"
              "0x0100 1    AWG620               AWG                  2.2     0    KMF 1.0\n"
              "0x0101 2    DSM737               DSM                  3.1     0    KMF 1.0\n"
              "0x0101 3    DSM526               DSM2                 4.3     0    KMF 1.0\n"
              "0x0101 4    SYN841               SYN                  6.0     0    KMF 1.0\n"
              "0x0002 5    WM455                WM                   7.0     0    KMF 1.0\n"
              "5 module(s)\n");
}

TEST_F(List_Tool_Test, BusFileFromTheEnvironmentAndJson) {
    write_file(dir / "bus.txt",
               "module vid=0x5555 pid=0x101 sn=12 name=\"A \\\"q\\\"\" cat=3 subcat=1\n"
               "module fw=unprogrammed\n");
    // The quote inside the name ends the value early: the parser reports it.
    Tool_Run r = kavex("--sim --sim-bus " + (dir / "bus.txt").string() + " list");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("bus.txt: line 1: "), std::string::npos) << r.out;

    write_file(dir / "bus.txt",
               "module vid=0x5555 pid=0x101 sn=12 name=\"DSM one\" cat=3 subcat=1\n"
               "module fw=unprogrammed\n");
    r = kavex("");  // no command
    EXPECT_EQ(r.status, 2);
    // Here the environment alone selects the simulator and the bus file; no --sim is given.
    r = kavex("--json list", "KAVEX_BACKEND=sim KAVEX_SIM_BUS=" + (dir / "bus.txt").string());
    EXPECT_EQ(r.status, 0);
    // JSON gives the product id in decimal, 0x101 as 257. The unprogrammed module gets no entry
    // and only raises the count at the end.
    EXPECT_EQ(
        r.out,
        "{\"modules\": [\n"
        "  {\"pid\": 257, \"sn\": 12, \"name\": \"DSM one\", \"alias\": \"\", \"cat\": 3, \"subcat\": 1, "
        "\"aux\": 0, \"families\": \"DSM, DSM2, SYN\", \"family\": \"DSM\", \"firmware\": \"KMF\", "
        "\"firmware_version\": \"1.0\", \"boot_firmware\": false}\n"
        "], \"unprogrammed\": 1}\n");
}

TEST_F(List_Tool_Test, JsonNamesEachModulesFamilyFromItsCategory) {
    write_file(dir / "bus.txt",
               "module pid=0x100 cat=2 subcat=2 sn=1\n"
               "module pid=0x101 cat=3 sn=2\nmodule pid=0x101 cat=5 sn=3\nmodule pid=0x101 cat=4 sn=4\n"
               "module pid=0x101 cat=6 sn=5\nmodule pid=0x101 cat=9 sn=6\nmodule pid=0x002 cat=7 sn=7\n");
    const Tool_Run r = kavex("--sim --sim-bus " + (dir / "bus.txt").string() + " --json list");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> families;
    // The closing quote in the search text keeps "families" from matching. The text is 10
    // characters long, so the value starts at at + 10 and runs to the next comma.
    for (std::size_t at = r.out.find("\"family\": "); at != std::string::npos; at = r.out.find("\"family\": ", at + 1)) {
        const std::size_t from = at + 10, to = r.out.find(',', from);
        families.push_back(r.out.substr(from, to - from));
    }
    // Product id 0x101 covers several families, so the category decides: 3 and 5 give DSM, 4 gives
    // DSM2, 6 gives SYN, and 9 matches none and gives null.
    const std::vector<std::string> want = {"\"AWG\"", "\"DSM\"", "\"DSM\"", "\"DSM2\"", "\"SYN\"", "null", "\"WM\""};
    EXPECT_EQ(families, want) << r.out;
}

TEST_F(List_Tool_Test, BadBackendChoices) {
    struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--sim --sim-bus", "kavex: --sim-bus needs a file name\n"},
        {"--sim-bus x list", "kavex: cannot open simulated bus file x\n"},  // a bus file implies --sim
        {"--sim --sim-bus /nonexistent/bus list", "kavex: cannot open simulated bus file /nonexistent/bus\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Tool_Run r = kavex(c.args);
        EXPECT_EQ(r.status, 2);
        // Comparing the whole output also shows that no table header comes before the error.
        EXPECT_EQ(r.out, c.message);
    }
    const Tool_Run r = kavex("list", "KAVEX_BACKEND=usb3");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "kavex: KAVEX_BACKEND must be sim or libusb, not 'usb3'\n");
}

}  // namespace
