// The simulated bus state file: what one bus saves another reads back field
// by field; the write is whole or not at all; the lock keeps a second process
// out; bad and other-version files are clear errors that change nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "common/temp_dir.h"
#include "sim/sim_awg.h"
#include "sim/sim_bus.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_hardware.h"
#include "sim/sim_memory.h"
#include "sim/sim_fpga_families.h"
#include "sim/sim_state_file.h"

namespace {

using namespace DOZ::Sim;
namespace fs = std::filesystem;

// Saves the state of a simulated bus to a file in the test's temporary directory and loads it into
// another bus. The tests share one path and one set of known values, written by fill() and checked
// one by one after a load, so a value changed in one place must change in the other. A state file
// is opened first, then loaded into or saved from a bus, and the opened object holds the lock
// until it is destroyed. Further tests feed in damaged text and probe the lock from a child
// process.
class Sim_State_File_Test : public kavex_test::Temp_Dir_Test {
protected:
    std::string path() const { return (dir / "bus.state").string(); }
    // Each call builds a new bus, so values can pass from one bus to another only through the
    // file.
    static std::shared_ptr<Sim_Bus> bus() { return make_bus(default_bus_configs()); }

    // Puts recognisable state into the AWG module (SN 1) and the DSM (SN 2).
    static void fill(Sim_Bus& b) {
        // find_module takes the serial number, then the product id; the result is dereferenced
        // unchecked, so the default bus must keep these pairs.
        Sim_Module& m = *b.find_module(1, 0x100);
        m.eeprom[0] = 0xC2;
        // The first and last bytes of the EEPROM are set; byte 1 stays at its default, so the
        // check can tell a restored image from a filled one.
        m.eeprom[16383] = 0x5A;
        m.status_word = 0x21;
        m.port_value[2] = 0x77;
        m.io_value[11] = 0x99;
        Sim_Memory& mem = m.state<Sim_Memory>();
        mem.upage_count = 3;
        mem.upage_start = 2;
        mem.aux_writes = 4;
        // The key is RAM, page and a third index; the value is the words and how many are filled.
        // The zero at the end is a stored word, so a save that trimmed zeros would bring back two
        // words instead of three.
        mem.pages[{0, 2, 0}] = {{0x123456, 0xABCDEF, 0}, 3};
        mem.pages[{5, 7, 1}] = {{0xFFFFFF}, 1};
        Sim_Asic_State& a = m.state<Sim_Asic_State>();
        a.line[52] = 1;
        a.line[60] = 77;
        a.count[60] = 3;
        a.k = 0x3FFFF;
        a.reg[1] = 9;
        Sim_Control_State& c = m.state<Sim_Control_State>();
        c.armed = true;
        c.triggers = 5;
        c.marker_enable[1] = true;
        // A false entry differs from no entry in this map, so it must be saved too.
        c.marker_polarity[2] = false;
        Sim_Fpga_State& f = m.state<Sim_Fpga_State>();
        f.sfr[25] = 0x20;
        f.hsr[63] = 0x11;
        f.dna[7] = 0xEE;
        f.controller[3] = 4;
        f.avc[1] = 1000;
        f.ladcc = 12;
        m.state<Sim_Awg_State>().dac_reset = 1;
        Sim_Module& d = *b.find_module(2, 0x101);
        d.fw_state = Fw_State::boot;
        d.state<Sim_Memory>().upage_count = 9;
        // The codes a SYN plays, the table a WM holds.
        Sim_Syn_State& s = b.find_module(4, 0x101)->state<Sim_Syn_State>();
        s.frequency[1] = 0xDEADBEEF;
        // The largest phase that fits 12 bits; the bad-file test uses 4096, one more, as a value
        // to refuse.
        s.phase[0] = 0xFFF;
        s.pending[1] = true;
        Sim_Wm_State& w = b.find_module(5, 2)->state<Sim_Wm_State>();
        w.samples[0] = 1;
        w.samples[4095] = 0xABC;
        w.written.set(0);
        w.written.set(Sim_Wm_State::BYTES - 1);
        // The strobe count is kept apart from the written bits: it says 6144 while only two bits
        // are set.
        w.strobes = 6144;
    }
};

TEST_F(Sim_State_File_Test, WhatOneBusSavesAnotherReadsBack) {
    {
        // This scope destroys the state file object, and so frees the lock, before the same path
        // is opened again below.
        auto b = bus();
        fill(*b);
        std::string error;
        auto f = Sim_State_File::open(path(), error);
        ASSERT_TRUE(f) << error;
        // Loading after fill() shows that a missing file counts as success and does not reset the
        // bus.
        ASSERT_TRUE(f->load(*b, error)) << error;  // no file yet: nothing changes
        EXPECT_EQ(b->find_module(1, 0x100)->eeprom[0], 0xC2);
        ASSERT_TRUE(f->save(*b, error)) << error;
    }
    // Nothing but the file and its lock is left behind.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    // The exact set also catches a temporary file left over from the write.
    EXPECT_EQ(names, (std::set<std::string>{"bus.state", "bus.state.lock"}));

    auto b = bus();
    std::string error;
    auto f = Sim_State_File::open(path(), error);
    ASSERT_TRUE(f->load(*b, error)) << error;
    Sim_Module& m = *b->find_module(1, 0x100);
    EXPECT_EQ(m.eeprom[0], 0xC2);
    EXPECT_EQ(m.eeprom[16383], 0x5A);
    EXPECT_EQ(m.eeprom[1], 0xFF);
    EXPECT_EQ(m.status_word, 0x21);
    EXPECT_EQ(m.port_value[2], 0x77);
    EXPECT_EQ(m.io_value[11], 0x99);
    const Sim_Memory& mem = m.state<Sim_Memory>();
    EXPECT_EQ(mem.upage_count, 3);
    EXPECT_EQ(mem.upage_start, 2);
    EXPECT_EQ(mem.aux_writes, 4u);
    EXPECT_EQ(mem.page_words(0, 2, 0), (std::vector<uint32_t>{0x123456, 0xABCDEF, 0}));
    EXPECT_EQ(mem.page_words(5, 7, 1), (std::vector<uint32_t>{0xFFFFFF}));
    EXPECT_EQ(mem.pages.size(), 2u);
    const Sim_Asic_State& a = m.state<Sim_Asic_State>();
    EXPECT_EQ(a.line[52], std::optional<uint8_t>(1));
    EXPECT_EQ(a.line[60], std::optional<uint8_t>(77));
    EXPECT_FALSE(a.line[61].has_value());
    EXPECT_EQ(a.count[60], 3u);
    EXPECT_EQ(a.k, 0x3FFFFu);
    EXPECT_EQ(a.reg[1], 9);
    const Sim_Control_State& c = m.state<Sim_Control_State>();
    EXPECT_TRUE(c.armed);
    EXPECT_EQ(c.triggers, 5u);
    // Comparing whole maps also fails if the load adds entries nobody saved.
    EXPECT_EQ(c.marker_enable, (std::map<uint8_t, bool>{{1, true}}));
    EXPECT_EQ(c.marker_polarity, (std::map<uint8_t, bool>{{2, false}}));
    const Sim_Fpga_State& fp = m.state<Sim_Fpga_State>();
    EXPECT_EQ(fp.sfr[25], 0x20);
    EXPECT_EQ(fp.hsr[63], 0x11);
    EXPECT_EQ(fp.dna[7], 0xEE);
    EXPECT_EQ(fp.controller, (std::map<uint8_t, uint8_t>{{3, 4}}));
    EXPECT_EQ(fp.avc, (std::map<uint8_t, uint16_t>{{1, 1000}}));
    EXPECT_EQ(fp.ladcc, std::optional<uint16_t>(12));
    EXPECT_FALSE(fp.ladctl.has_value());
    EXPECT_EQ(m.state<Sim_Awg_State>().dac_reset, std::optional<uint8_t>(1));
    Sim_Module& d = *b->find_module(2, 0x101);
    EXPECT_EQ(d.fw_state, Fw_State::boot);
    EXPECT_EQ(d.state<Sim_Memory>().upage_count, 9);
    const Sim_Syn_State& s = b->find_module(4, 0x101)->state<Sim_Syn_State>();
    EXPECT_EQ(s.frequency[0], 0u);
    EXPECT_EQ(s.frequency[1], 0xDEADBEEFu);
    EXPECT_EQ(s.phase[0], 0xFFFu);
    EXPECT_FALSE(s.pending[0]);
    EXPECT_TRUE(s.pending[1]);
    const Sim_Wm_State& w = b->find_module(5, 2)->state<Sim_Wm_State>();
    EXPECT_EQ(w.samples[0], 1);
    EXPECT_EQ(w.samples[1], 0);
    EXPECT_EQ(w.samples[4095], 0xABC);
    EXPECT_EQ(w.written.count(), 2u);
    EXPECT_TRUE(w.written[Sim_Wm_State::BYTES - 1]);
    EXPECT_EQ(w.strobes, 6144u);
    // A module with no saved state starts fresh.
    EXPECT_FALSE(b->find_module(5, 2)->has_state<Sim_Memory>());
    // has_state only asks, whereas state<>() gives a module its state on first use and would hide
    // the difference.
    EXPECT_FALSE(b->find_module(3, 0x101)->has_state<Sim_Wm_State>());
}

TEST_F(Sim_State_File_Test, BadAndOtherVersionFilesAreClearErrorsAndChangeNothing) {
    std::string good;
    {
        auto b = bus();
        fill(*b);
        std::string error;
        auto f = Sim_State_File::open(path(), error);
        // Takes a real saved file, which the "cut short" case then trims.
        ASSERT_TRUE(f->save(*b, error));
        good = kavex_test::read_file(path());
    }
    const std::string p = path();
    struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"another version", "kavex-sim-state 2\n",
         p + ": a state file of version 2; this kavex reads version 1 (remove the file to start afresh)"},
        {"no state file", "module pid=1\n",
         p + ": not a simulated bus state file (its first line is not \"kavex-sim-state N\")"},
        {"cut short", good.substr(0, good.find("end\n")),
         p + ": the last module has no end line (the file is cut short)"},
        {"a word missing", "kavex-sim-state 1\nmodule 256 1\nstatus\nend\n", p + ": line 3: cannot read \"status\""},
        {"an unknown line", "kavex-sim-state 1\nmodule 256 1\nfrobs 1\nend\n", p + ": line 3: cannot read \"frobs\""},
        {"a page of bad hex", "kavex-sim-state 1\nmodule 256 1\npage 0 0 0 1 1 zz0000\nend\n",
         p + ": line 3: cannot read \"page\""},
        {"a WM table cut short", "kavex-sim-state 1\nmodule 2 5\nwm 0 " + std::string(192, '0') + " 0000\nend\n",
         p + ": line 3: cannot read \"wm\""},
        {"a SYN phase of 13 bits", "kavex-sim-state 1\nmodule 257 4\nsyn 0 0 4096 0 0 0\nend\n",
         p + ": line 3: cannot read \"syn\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kavex_test::write_file(path(), c.text);
        // A new bus per case, so the checks below compare against untouched defaults.
        auto b = bus();
        std::string error;
        auto f = Sim_State_File::open(path(), error);
        ASSERT_TRUE(f);
        EXPECT_FALSE(f->load(*b, error));
        EXPECT_EQ(error, c.error);
        // A load that applied lines as it read them could leave memory pages or EEPROM bytes
        // behind, above all in the cut-short case, whose text holds real state before the break.
        EXPECT_FALSE(b->find_module(1, 0x100)->has_state<Sim_Memory>());  // unchanged
        EXPECT_EQ(b->find_module(1, 0x100)->eeprom[0], 0xFF);
    }
}

TEST_F(Sim_State_File_Test, TheLockKeepsAnotherProcessOut) {
    std::string error;
    auto f = Sim_State_File::open(path(), error);
    ASSERT_TRUE(f) << error;
    // Another process trying the lock without waiting: refused while held.
    auto try_in_child = [&] {
        // flock belongs to an open file description, so the child opens the lock file itself; the
        // descriptor inherited over fork shares the parent's lock and would prove nothing.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Without O_CREAT the open fails if the file is gone, so the second probe also needs
            // the lock file to outlive its holder.
            const int fd = ::open((path() + ".lock").c_str(), O_RDWR);
            // _exit skips the exit handlers and stream buffers copied from the test process. Exit
            // code 0 means the lock was taken, 1 that it was not.
            _exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        // A child ended by a signal gives -1, which matches neither expected result.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    EXPECT_EQ(try_in_child(), 1);
    // Destroying the object is what releases the lock; the same probe now succeeds.
    f.reset();
    EXPECT_EQ(try_in_child(), 0);
}

}  // namespace
