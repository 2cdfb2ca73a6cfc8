// kavex --sim-state FILE / KAVEX_SIM_STATE: consecutive commands see one
// simulated bus; the file holds what a download left in the module memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "sim/sim_awg_readback.h"
#include "sim/sim_bus.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"
#include "sim/sim_state_file.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

class Sim_State_Tool_Test : public Temp_Dir_Test {
protected:
    Tool_Result kavex(const std::string& args, const std::string& env = "") { return run_kavex(dir.path(), args, "", env); }
    // The default bus with the state file read into it.
    std::shared_ptr<DOZ::Sim::Sim_Bus> saved_bus() {
        auto b = DOZ::Sim::make_bus(DOZ::Sim::default_bus_configs());
        std::string error;
        auto f = DOZ::Sim::Sim_State_File::open((dir / "bus.state").string(), error);
        EXPECT_TRUE(f && f->load(*b, error)) << error;
        return b;
    }
    std::vector<uint16_t> memory_codes(DOZ::Sim::Sim_Bus& b, uint32_t samples) {
        DOZ::Sim::Sim_Module& m = *b.find_module(1, 0x100);
        const DOZ::Sim::Sim_Memory& mem = m.state<DOZ::Sim::Sim_Memory>();
        DOZ::Sim::Memory_Readback rb;
        std::string error;
        // Eight samples: one uPage from uPage 0, as the download reports.
        EXPECT_TRUE(DOZ::Sim::read_awg_memory(mem, 0x1000, 0, 1, rb, error)) << error;
        rb.codes[0].resize(std::min<std::size_t>(rb.codes[0].size(), samples));
        return rb.codes[0];
    }
};

TEST_F(Sim_State_Tool_Test, ConsecutiveCommandsSeeOneBus) {
    const std::vector<uint16_t> first = {5, 10, 15, 20, 4095, 0, 2048, 1};
    const std::vector<uint16_t> second = {100, 200, 300, 400, 500, 600, 700, 800};
    std::string a, b;
    for (uint16_t c : first) a += std::to_string(c) + "\n";
    for (uint16_t c : second) b += std::to_string(c) + "\n";
    write_file(dir / "a.txt", a);
    write_file(dir / "b.txt", b);

    // Process 1: a download, armed, and one trigger.
    Tool_Result r = kavex("--sim --sim-state bus.state --quiet download 1 --samples a.txt --arm --trigger");
    ASSERT_EQ(r.status, 0) << r.err;
    {
        auto bus = saved_bus();
        EXPECT_EQ(memory_codes(*bus, 8), first);
        EXPECT_EQ(bus->find_module(1, 0x100)->state<DOZ::Sim::Sim_Control_State>().triggers, 1u);
    }
    // Process 2 (the file named by the environment): three more triggers on the same module.
    r = kavex("--sim --quiet trigger 1 --count 3", "KAVEX_SIM_STATE=bus.state");
    ASSERT_EQ(r.status, 0) << r.err;
    {
        auto bus = saved_bus();
        EXPECT_EQ(bus->find_module(1, 0x100)->state<DOZ::Sim::Sim_Control_State>().triggers, 4u);
        EXPECT_EQ(memory_codes(*bus, 8), first);  // the memory as process 1 left it
    }
    // Process 3: another download replaces the memory.
    r = kavex("--sim --sim-state bus.state --quiet download 1 --samples b.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(memory_codes(*saved_bus(), 8), second);
    // plot SN without waveform options shows the memory as kept, downloading nothing.
    const uint64_t kept_packets = saved_bus()->find_module(1, 0x100)->state<DOZ::Sim::Sim_Memory>().packets;
    r = kavex("--sim --sim-state bus.state --quiet plot 1 kept.png --csv kept.csv");
    ASSERT_EQ(r.status, 0) << r.err;
    // All the words the download wrote: 8 samples are 2 words, rounded up to 4 (16 samples).
    EXPECT_EQ(r.out, "kept.png: 1000x500, 16 samples, 1 uPage(s), the module memory as the state file keeps it\n");
    std::vector<uint16_t> plotted;
    {
        std::istringstream in(read_file(dir / "kept.csv"));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            const std::size_t a = line.find(',');
            plotted.push_back(static_cast<uint16_t>(std::stoul(line.substr(a + 1, line.find(',', a + 1) - a - 1))));
        }
    }
    ASSERT_EQ(plotted.size(), 16u);
    EXPECT_EQ(std::vector<uint16_t>(plotted.begin(), plotted.begin() + 8), second);
    // No waveform was sent: the memory is as it was (opening the module still
    // sends its set-up, so other state may move).
    EXPECT_EQ(memory_codes(*saved_bus(), 8), second);
    EXPECT_EQ(saved_bus()->find_module(1, 0x100)->state<DOZ::Sim::Sim_Memory>().packets, kept_packets);
    // Without the file a command starts from a fresh bus and leaves the file alone.
    const std::string before = read_file(dir / "bus.state");
    r = kavex("--sim --quiet run 1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "bus.state"), before);
}

// A command the library ends (a boot whose module does not come back) writes
// the state back as one that returns does: the next command finds the module
// where the failed one left it.
TEST_F(Sim_State_Tool_Test, AFailedCommandWritesTheStateBackToo) {
    write_file(dir / "bus.txt", "module pid=0x101 cat=3 subcat=1 sn=20 name=DSM737 fw=boot option=2 never_back=downloader\n");
    std::filesystem::create_directories(dir / "fw");
    // SJMP $ at 0 (80 FE), checksum 0x100 - (02 + 80 + FE) & 0xFF = 80; then the end record.
    for (const char* image : {"fw/downloader.hex", "fw/dsm737.hex"}) write_file(dir / image, ":0200000080FE80\n:00000001FF\n");
    const Tool_Result r = kavex("--sim-bus bus.txt --sim-state bus.state boot 20 --firmware-dir fw");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("did not come back with its buffer downloader"), std::string::npos) << r.err;
    // The downloader was loaded: the module runs it (away from the bus for good).
    const std::string state = read_file(dir / "bus.state");
    EXPECT_EQ(state.rfind("kavex-sim-state 1\nmodule 257 20\nfw downloader\n", 0), 0u) << state.substr(0, 80);
}

TEST_F(Sim_State_Tool_Test, BadStateFilesAreOneLineAndExit2) {
    write_file(dir / "old.state", "kavex-sim-state 0\n");
    write_file(dir / "junk.state", "hello\n");
    // A page whose written mark lies past its words.
    write_file(dir / "page.state", "kavex-sim-state 1\nmodule 256 1\npage 0 0 0 9 4 00100000500400900800d00c\nend\n");
    struct {
        const char* args;
        std::string err;
    } cases[] = {
        {"--sim --sim-state old.state list",
         "kavex: old.state: a state file of version 0; this kavex reads version 1 (remove the file to start afresh)\n"},
        {"--sim --sim-state junk.state download 1",
         "kavex: junk.state: not a simulated bus state file (its first line is not \"kavex-sim-state N\")\n"},
        {"--sim --sim-state", "kavex: --sim-state needs a file name\n"},
        {"--sim --sim-state page.state list", "kavex: page.state: line 3: cannot read \"page\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Tool_Result r = kavex(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(read_file(dir / "old.state"), "kavex-sim-state 0\n");  // left as it was
    // A state file is for the simulated bus: it implies --sim.
    const Tool_Result r = kavex("--sim-state x.state list");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 module(s)"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "x.state").rfind("kavex-sim-state 1\n", 0), 0u);
}

}  // namespace
