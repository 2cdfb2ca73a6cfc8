// The tool on DSM modules: list marks a module on its boot firmware, boot
// loads the images built here, download takes a chirp, and the failures of a
// boot end with status 1 and one line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <kavex/fatal.h>
#include <kavex/module.h>
#include <kavex/sim.h>

#include "common/temp_dir.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

// Takes a simulated bus of three modules, two on their boot firmware and one already running its
// module firmware, through listing, booting, downloading, plotting and the shell. Before each test
// SetUp builds the two firmware images from one C source with sdcc and srec_cat, using run(),
// which hides a command's output and reports only whether it succeeded. The images and bus.txt lie
// in the test's temporary folder, where the tool is then run and its output and status are
// checked.
bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

class Dsm_Tool_Test : public Temp_Dir_Test {
protected:
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        const std::string src = std::string(KAVEX_SOURCE_DIR) + "/tests/firmware/data/blink.c";
        const std::string d = dir.path().string();
        std::filesystem::create_directories(dir / "fw");
        // sdcc and srec_cat must be installed: a failed step ends SetUp at once, and the test body
        // is then skipped. The source is linked twice, at address 0 for the downloader and at
        // 0x100 for the module's image. Boot finds the results by name, so they must be called
        // downloader.hex and dsm737.hex.
        ASSERT_TRUE(run("cd '" + d + "' && sdcc -mmcs51 --code-loc 0 '" + src + "' -o dl.ihx"));
        ASSERT_TRUE(run("cd '" + d + "' && srec_cat dl.ihx -intel -Execution_Start_Address 0 -o fw/downloader.hex -intel"));
        ASSERT_TRUE(run("cd '" + d + "' && sdcc -mmcs51 --code-loc 0x100 '" + src + "' -o img.ihx"));
        ASSERT_TRUE(run("cd '" + d + "' && srec_cat img.ihx -intel -o fw/dsm737.hex -intel"));
        // Modules 20 and 21 differ in option bit 1, which boot requires: option=2 has it set,
        // option=0 has it clear. Module 22 gives no fw key and so runs its module firmware.
        write_file(dir / "bus.txt",
                   "module pid=0x101 cat=3 subcat=1 sn=20 name=DSM737 fw=boot option=2 back_on_search=2\n"
                   "module pid=0x101 cat=3 subcat=1 sn=21 name=DSM737 fw=boot option=0\n"
                   "module pid=0x101 cat=5 subcat=1 sn=22 name=DST590\n");
    }
    // The second argument is the environment, not the input. Tests that need input or another bus
    // file call run_kavex themselves.
    Tool_Result kavex(const std::string& args, const std::string& env = "") {
        return run_kavex(dir.path(), "--sim --sim-bus bus.txt " + args, "", env);
    }
};

TEST_F(Dsm_Tool_Test, ListSaysHowToBootAModuleOnItsBootFirmware) {
    const Tool_Result r = kavex("list");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(boot firmware: 'kavex boot 20' loads the module firmware)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("'kavex boot 22'"), std::string::npos);
    const Tool_Result j = run_kavex(dir.path(), "--sim --sim-bus bus.txt --json list");
    EXPECT_NE(j.out.find("\"boot_firmware\": true"), std::string::npos);
}

TEST_F(Dsm_Tool_Test, BootWithProgressThenTheModuleFirmware) {
    const Tool_Result r = kavex("boot 20 --firmware-dir fw");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SN 20 DSM737: booted (firmware Kavex Module Firmware 1.0)\n");
    EXPECT_NE(r.err.find("boot: waiting for module 20 to come back (1 s)\n"), std::string::npos) << r.err;
    // The folder of KAVEX_FIRMWARE_DIR, and a download after the boot.
    const Tool_Result d = kavex("download 20 --chirp3 0x200000 --length 0x800", "KAVEX_FIRMWARE_DIR=fw");
    EXPECT_EQ(d.status, 0) << d.err;
    // The chirp words not given are those the DSM start-up sets.
    EXPECT_EQ(d.out, "SN 20 DSM737: downloaded chirp code 0, 2048 samples, delay 0, chirp 0x1000000 to 0x10000000 "
                     "by 0x200000\n");
}

TEST_F(Dsm_Tool_Test, BootFailuresEndWithStatusOne) {
    const Tool_Result clear = kavex("boot 21 --firmware-dir fw");
    EXPECT_EQ(clear.status, 1);
    EXPECT_NE(clear.err.find("kavex: module 21 runs its boot firmware and its option bit 1 is clear"),
              std::string::npos)
        << clear.err;
    const Tool_Result running = kavex("boot 22");  // nothing to boot
    EXPECT_EQ(running.status, 0) << running.err;
    EXPECT_EQ(running.out, "SN 22 DST590: already runs its module firmware (firmware Kavex Module Firmware 1.0)\n");
    // With neither --firmware-dir nor KAVEX_FIRMWARE_DIR the images in fw are not found. The check
    // stops after the first place searched.
    const Tool_Result missing = kavex("boot 20");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("firmware image downloader.hex not found; looked in: ./downloader.hex"),
              std::string::npos)
        << missing.err;
}

TEST_F(Dsm_Tool_Test, DownloadTakesAChirpAndRefusesAwgOptions) {
    const Tool_Result r = kavex("--json download 22 --code triangle --reset-t1 4 --length 0x100");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"model\": \"DST590\", \"code\": 1, \"length\": 256"), std::string::npos) << r.out;
    // A waveform name that does not exist and an option meant for AWG modules both count as usage
    // errors, hence status 2 and not 1.
    EXPECT_EQ(kavex("download 22 --code sideways").status, 2);
    EXPECT_EQ(kavex("download 22 --style sine").status, 2);
}

TEST_F(Dsm_Tool_Test, PlotReadsBothHalvesBack) {
    const Tool_Result r =
        kavex("plot 22 chirp.png --code triangle --chirp2 0x40000000 --chirp3 0x4000000 --length 0x200 --csv chirp.csv");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "chirp.png: 1000x500, 512 samples, 1 uPage(s), read back from the module memory, 0 differ from "
                     "the generator\n");
    EXPECT_EQ(png_size(read_file(dir / "chirp.png")), (std::pair<uint32_t, uint32_t>{1000, 500}));
    // DST590 words are shifted by 8: 0x1000000 >> 8 = 0x10000; the widest word
    // (about 0x400000, 23 bits) puts the picture's 12 bits at bit 11, so 0x10000
    // shows as 32. INT1 on the first 16 addresses, the marker on the first 8.
    const std::string csv = read_file(dir / "chirp.csv");
    EXPECT_EQ(csv.rfind("address,code,m1,m2,m3\n0,32,1,1,0\n", 0), 0u) << csv.substr(0, 80);
    EXPECT_NE(csv.find("\n16,"), std::string::npos);
    EXPECT_EQ(kavex("plot 22 x.png --chirp3 0x10 --model 0x3300").status, 2);
}

TEST_F(Dsm_Tool_Test, SimWritesTheBootKeysBack) {
    const Tool_Result r = run_kavex(dir.path(), "--sim-bus bus.txt sim");
    EXPECT_EQ(r.status, 0) << r.err;
    // The option bits are written as four hex digits, so the option=2 of bus.txt comes back as
    // 0x0002.
    EXPECT_NE(r.out.find(" option=0x0002 back_on_search=2\n"), std::string::npos) << r.out;
    write_file(dir / "again.txt", r.out);
    const std::string again = run_kavex(dir.path(), "--sim-bus again.txt sim").out;
    // Compares from the first module line on, because the text before it names the source file,
    // which differs between the two runs.
    EXPECT_EQ(again.substr(again.find("\nmodule")), r.out.substr(r.out.find("\nmodule")));
}

TEST_F(Dsm_Tool_Test, ShellRunStopAndInfoOnADsmModule) {
    const Tool_Result sh = run_kavex(dir.path(), "--sim --sim-bus bus.txt shell 22",
                                     "xdlen 40\n:data_length\n:download --code down --length 0x80\n:plot s.png\n:bogus\n"
                                     ":status\n");
    EXPECT_EQ(sh.status, 1);  // the unknown ':' line, which ends the script
    EXPECT_NE(sh.out.find("Talk:  NULL command: xdlen 40\n"), std::string::npos) << sh.out;
    EXPECT_NE(sh.out.find("data_length = 64 (0x40)\n"), std::string::npos) << sh.out;
    EXPECT_NE(sh.out.find("downloaded chirp code 2, 128 samples, delay 0, "), std::string::npos) << sh.out;
    EXPECT_NE(sh.out.find("s.png: 128 samples from the module memory, 0 differ from the generator\n"), std::string::npos);
    EXPECT_NE(sh.err.find("error: unknown ':bogus'"), std::string::npos);
    EXPECT_EQ(sh.out.find("status = "), std::string::npos) << sh.out;

    // run opens the module without its start-up settings: on a fresh bus it
    // is armed, and not put in burst mode.
    EXPECT_EQ(kavex("run 22").out, "SN 22 DST590: run sent; the module reports ARMED (status 0x0001)\n");
    const Tool_Result stop = kavex("--json stop 22");
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_NE(stop.out.find("\"done\": \"stop sent\""), std::string::npos);

    const Tool_Result info = kavex("info 20");
    EXPECT_NE(info.out.find("Boot        on its boot firmware: 'kavex boot 20' loads downloader.hex, then dsm737.hex\n"),
              std::string::npos)
        << info.out;
}

// The control transfers (as fault_ep=0 counts them) of a configure open of
// SN 20 on `bus_text` before the n-th RAM data load of the boot's second
// stage (after the first CPU release).
std::optional<std::size_t> second_stage_load(const std::string& bus_text, const std::string& firmware, int n) {
    std::string error;
    if (!DOZ::Sim::install_simulated_bus({std::nullopt, bus_text, std::nullopt}, error)) return std::nullopt;
    DOZ::Open_Options o;
    o.product_id = 0x101;
    o.cat = 3;
    o.firmware_directory = firmware;
    try {
        DOZ::open_module(20, DOZ::Open_Kind::configure, o);
    } catch (const DOZ::Fatal_Error&) {
    }
    std::optional<std::size_t> at;
    std::size_t control = 0;
    bool released = false;
    for (const DOZ::Sim::Sim_Transfer& t : DOZ::Sim::simulated_transcript()) {
        if (t.kind != DOZ::Sim::Sim_Kind::control) continue;
        const bool cpu = t.setup.value == 0xE600;
        if (cpu && t.setup.request == 0xA0 && t.bytes.size() == 1 && t.bytes[0] == 0) released = true;
        if (released && !cpu && (t.setup.request == 0xA0 || t.setup.request == 0xA3) && n-- == 0) {
            at = control;
            break;
        }
        ++control;
    }
    DOZ::Sim::uninstall_simulated_bus();
    return at;
}

// A boot that fails after its first stage in one run leaves the module on
// its downloader (the state file keeps it) and the memo file says so; the
// next run's download finds it there, loads the firmware through it and
// downloads.
TEST_F(Dsm_Tool_Test, ABootLeftOnTheDownloaderIsFinishedByTheNextRun) {
    const std::string line = "module pid=0x101 cat=3 subcat=1 sn=20 name=DSM737 fw=boot option=2";
    const std::string fw = (dir / "fw").string();
    // Both loads of the second stage fail, at their first record.
    const std::optional<std::size_t> first = second_stage_load(line + "\n", fw, 0);
    ASSERT_TRUE(first);
    const std::string once = line + " fault_ep=0 fail_at=" + std::to_string(*first);
    const std::optional<std::size_t> again = second_stage_load(once + "\n", fw, 1);
    ASSERT_TRUE(again);
    write_file(dir / "failing.txt", once + "," + std::to_string(*again) + "\n");
    write_file(dir / "clean.txt", line + "\n");

    const auto memo = dir / "home" / ".local" / "state" / "kavex" / "downloaders";
    const Tool_Result boot = run_kavex(dir.path(), "--sim-bus failing.txt --sim-state bus.state boot 20 --firmware-dir fw");
    EXPECT_EQ(boot.status, 1) << boot.err;
    EXPECT_EQ(read_file(memo), "kavex-downloaders 1\n"
                               "downloader backend=sim pid=0x0101 sn=20 version=1 subversion=0 cat=3 aux=0 "
                               "name=\"Buffer Downloader\" alias=\"BDL\"\n");
    EXPECT_NE(read_file(dir / "bus.state").find("fw downloader"), std::string::npos);

    const Tool_Result download =
        run_kavex(dir.path(), "--sim-bus clean.txt --sim-state bus.state download 20 --length 0x800", "",
                  "KAVEX_FIRMWARE_DIR=fw");
    EXPECT_EQ(download.status, 0) << download.err;
    EXPECT_NE(download.out.find("SN 20 DSM737: downloaded chirp code 0, 2048 samples"), std::string::npos)
        << download.out;
    EXPECT_EQ(read_file(memo), "kavex-downloaders 1\n");
    EXPECT_NE(read_file(dir / "bus.state").find("fw running"), std::string::npos);
}

// kavex boot on a module an earlier run left on its downloader finishes the
// boot and says so, instead of claiming the firmware was already there.
TEST_F(Dsm_Tool_Test, BootOfAModuleLeftOnItsDownloaderSaysItBootedIt) {
    const std::string line = "module pid=0x101 cat=3 subcat=1 sn=20 name=DSM737 fw=boot option=2";
    const std::string fw = (dir / "fw").string();
    const std::optional<std::size_t> first = second_stage_load(line + "\n", fw, 0);
    ASSERT_TRUE(first);
    const std::string once = line + " fault_ep=0 fail_at=" + std::to_string(*first);
    const std::optional<std::size_t> again = second_stage_load(once + "\n", fw, 1);
    ASSERT_TRUE(again);
    write_file(dir / "failing.txt", once + "," + std::to_string(*again) + "\n");
    write_file(dir / "clean.txt", line + "\n");
    ASSERT_EQ(run_kavex(dir.path(), "--sim-bus failing.txt --sim-state bus.state boot 20 --firmware-dir fw").status, 1);

    const Tool_Result boot = run_kavex(dir.path(), "--sim-bus clean.txt --sim-state bus.state boot 20 --firmware-dir fw");
    EXPECT_EQ(boot.status, 0) << boot.err;
    EXPECT_EQ(boot.out, "SN 20 DSM737: booted (it was left on its buffer downloader: the firmware went through it) "
                        "(firmware Kavex Module Firmware 1.0)\n");
    EXPECT_NE(read_file(dir / "bus.state").find("fw running"), std::string::npos);
}

}  // namespace
