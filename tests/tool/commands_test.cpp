// The tool's subcommands run as a user runs them: the built binary on the
// simulated bus, checked on stdout, stderr, exit status and files written.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "cli.h"
#include "common/temp_dir.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

// Drives the built tool through run_kavex and compares the status, out and err it returns. Each
// test first writes the bus files it needs into its own temporary folder and then names them
// without a path, so runs take that folder as their working directory. Two fixtures wrap run_kavex
// in a kavex() helper, and the shell completion test calls it directly. Every run is a separate
// process, so one run passes its results to the next through files in that folder, as when sim
// --write makes a bus file that a later run lists.
class Tool_Test : public Temp_Dir_Test {
protected:
    // The environment is one string of NAME=value settings parted by spaces, so a test can set
    // several at once, as the doctor test does with KAVEX_SIM_BUS and KAVEX_LOG_DIR.
    Tool_Result kavex(const std::string& args, const std::string& input = "", const std::string& env = "") {
        return run_kavex(dir.path(), args, input, env);
    }
};

TEST_F(Tool_Test, EveryCommandHasItsHelpAndTheGlobalHelpListsIt) {
    const Tool_Result global = kavex("--help");
    EXPECT_EQ(global.status, 0);
    // The names and help texts come from the command table linked into this test, so a command
    // added to the table is checked here without a new line.
    for (const auto& c : kavex_tool::commands()) {
        SCOPED_TRACE(c.name);
        // The two spaces before the name and the one after it tie the match to an entry of the
        // command list; a bare name could also match inside a longer word or in running text.
        EXPECT_NE(global.out.find(std::string("  ") + c.name + " "), std::string::npos);
        const Tool_Result r = kavex(std::string("--sim ") + c.name + " --help");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.help);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(kavex(std::string("help ") + c.name).out, c.help);
    }
    // Usage errors: status 2 and a pointer to the help, nothing on stdout.
    struct {
        const char* args;
        const char* err;
    } bad[] = {
        {"", "Usage: kavex"},
        {"frobnicate", "kavex: unknown command 'frobnicate' (see kavex --help)\n"},
        {"--colour list", "kavex: unknown option '--colour' (see kavex --help)\n"},
        {"--log-dir", "kavex: --log-dir needs a folder\n"},
        {"--sim info", "kavex info: which module? give its serial number (see kavex info --help)\n"},
        {"--sim info 256", "kavex info: '256' is not a serial number (0..255) (see kavex info --help)\n"},
        {"--sim info 1 --pid", "kavex info: --pid needs a product id (0..0xFFFF) (see kavex info --help)\n"},
        {"--sim list extra", "kavex list: unexpected argument 'extra' (see kavex list --help)\n"},
        {"sim --write", "kavex sim: --write needs a file name (see kavex sim --help)\n"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.args);
        const Tool_Result r = kavex(b.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // rfind from position 0 can match only at the start, so err is compared as a prefix. That
        // lets the row without arguments give just the first words of the usage text, while the
        // other rows give their whole line.
        EXPECT_EQ(r.err.rfind(b.err, 0), 0u) << r.err;
    }
}

TEST_F(Tool_Test, InfoShowsIdentityManufactureAndFirmware) {
    write_file(dir / "bus.txt",
               "module pid=0x101 cat=3 subcat=1 sn=20 name=DSM737 alias=\"bench DSM\" company=Acme "
               "date=2011-12-31 fw_version=3 fw_subversion=7\n");
    const Tool_Result r = kavex("--sim --sim-bus bus.txt info 20");
    EXPECT_EQ(r.status, 0) << r.err;
    // The bus line sets no aux, no fw_cat and no firmware name, so aux 0, cat 3 and the firmware's
    // name here are what a module gets by default. The firmware's 3.7 joins fw_version and
    // fw_subversion.
    EXPECT_EQ(r.out,
              "Module      SN 20, product id 0x0101\n"
              "Name        DSM737\n"
              "Alias       bench DSM\n"
              "Category    3.1, aux 0\n"
              "Family      DSM\n"
              "Made        Acme, 2011-12-31\n"
              "Firmware    Kavex Module Firmware (KMF) 3.7, cat 3, aux 0\n"
              "Model       DSM737, module id 0x3300, ASIC 0x0AC, version 4.0, FPGA\n");
    EXPECT_EQ(r.err, "");  // the library's search trace stays off both streams

    // KAVEX_BACKEND=sim stands in for the --sim option. No bus file is named, so module 1 is the
    // one of the built-in bus.
    const Tool_Result j = kavex("--json info 1", "", "KAVEX_BACKEND=sim");
    EXPECT_EQ(j.status, 0);
    // JSON gives in decimal what the text form shows in hex: pid 256 is 0x0100, module_id 4096 is
    // 0x1000 and asic_version 172 is 0x0AC. A null marks a value the model's row leaves unset.
    EXPECT_EQ(j.out,
              "{\"pid\": 256, \"sn\": 1, \"name\": \"AWG620\", \"alias\": \"AWG\", \"cat\": 2, \"subcat\": 2, "
              "\"aux\": 0, \"company\": \"Kavex\", \"date\": \"2009-03-07\", \"firmware\": {\"name\": \"Kavex "
              "Module Firmware\", \"alias\": \"KMF\", \"version\": 1, \"subversion\": 0, \"cat\": 2, \"aux\": 0}, "
              "\"family\": \"AWG\", \"model\": {\"name\": \"AWG620\", \"module_id\": 4096, \"asic_version\": 172, \"vref_write\": 800, "
              "\"total_pages\": 16, \"rams\": null, \"halves\": null, \"intnp_bit\": null, \"control_ram\": null, "
              "\"control_half\": null, \"fpga\": null, \"eprom_signatures\": null}}\n");
}

TEST_F(Tool_Test, MissingModuleSaysWhatIsThereAndHowToList) {
    // count=2 makes two modules from one line, with serial numbers 7 and 8, so 9 is the first
    // number that is missing.
    write_file(dir / "bus.txt", "module pid=0x100 cat=2 subcat=2 sn=7 name=AWG620 count=2\n");
    Tool_Result r = kavex("--sim --sim-bus bus.txt info 9");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "kavex: no module with serial number 9 on the bus\n"
              "Serial numbers on the bus: 7 (AWG620, pid 0x0100) 8 (AWG620, pid 0x0100)\n"
              "'kavex list' lists the modules ('kavex --sim list' the simulated bus).\n");
    // The right serial number under another product id is not that module.
    r = kavex("--sim --sim-bus bus.txt info 7 --pid 0x101");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("kavex: no module with serial number 7 and product id 0x0101 on the bus\n", 0), 0u);

    // A file holding only a comment is a valid, empty bus. The message must then say that nothing
    // answers, instead of giving a list of serial numbers with no entries.
    write_file(dir / "empty.txt", "# nothing attached\n");
    r = kavex("--sim --sim-bus empty.txt info 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\nNo module answers on the bus.\n"), std::string::npos) << r.err;
}

TEST_F(Tool_Test, SimWritesABusFileThatReadsBackAsTheSameBus) {
    // These lines hold values that are easily lost on the way out and back: a name with a space,
    // an empty alias, another vendor id, a firmware category unlike the module's, and faults. The
    // clock byte is given as 0x7A and written back in decimal, 7 * 16 + 10 = 122.
    write_file(dir / "bus.txt",
               "module pid=0x100 cat=2 subcat=4 aux=1 sn=3 name=\"AWG 640\" alias=\"\" date=2001-02-03 "
               "fw=boot eeprom=32768 reenum_ms=5\n"
               "module vid=0x5555 pid=0x002 cat=7 sn=9 name=WM455 fw_cat=9 fw_aux=4\n"
               "module pid=0x101 cat=4 subcat=1 sn=10 name=DSM526 clock_byte=0x7A vanish_at=40 fail_at=3,5 fault_ep=0x02\n");
    Tool_Result r = kavex("--sim-bus bus.txt sim --write copy.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3 module(s) written to copy.txt\n");
    // The faults and the measured clock are written back too.
    EXPECT_NE(read_file(dir / "copy.txt").find(" clock_byte=122 vanish_at=40 fail_at=3,5 fault_ep=0x02\n"),
              std::string::npos)
        << read_file(dir / "copy.txt");
    // Shown, the copy is the same text (but for the line naming its source).
    const Tool_Result a = kavex("--sim-bus bus.txt sim"), b = kavex("--sim-bus copy.txt sim");
    // Cuts the text at its first line end, which drops the line naming the source, since bus.txt
    // and copy.txt differ there. Output without a line end makes substr throw, because npos lies
    // past the end of the string.
    auto body = [](const std::string& s) { return s.substr(s.find('\n')); };
    EXPECT_EQ(body(a.out), body(b.out));
    EXPECT_NE(a.out.find(" name=\"AWG 640\" alias=\"\" "), std::string::npos) << a.out;
    EXPECT_NE(a.out.find(" fw=boot "), std::string::npos);
    // The listings compare the modules as the tool finds them on each bus, where the check above
    // compares only the text of the two descriptions.
    EXPECT_EQ(kavex("--sim --sim-bus bus.txt --json list").out, kavex("--sim --sim-bus copy.txt --json list").out);

    // The built-in bus, written and read back, lists as the built-in bus.
    ASSERT_EQ(kavex("sim --write builtin.txt").status, 0);
    EXPECT_EQ(kavex("--sim --sim-bus builtin.txt list").out, kavex("--sim list").out);

    // A file that cannot be written is a failure of the work and ends with status 1, while a bus
    // file with a bad value, below, ends with status 2 like a usage error.
    r = kavex("sim --write no/such/folder/x.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kavex: cannot write no/such/folder/x.txt\n");
    write_file(dir / "bad.txt", "module sn=300\n");
    r = kavex("--sim-bus bad.txt sim");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 1: bad value \"300\" for sn"), std::string::npos) << r.err;
}

TEST_F(Tool_Test, DoctorOnTheSimulatedBus) {
    // The test does not create this folder beforehand, and doctor must still report it as
    // writable.
    const std::string log_dir = (dir / "logs").string();
    Tool_Result r = kavex("--sim --log-dir " + log_dir + " doctor");
    EXPECT_EQ(r.status, 0) << r.out;
    // The lines between (this computer's bus, its udev rules) depend on the host.
    EXPECT_EQ(r.out.rfind("ok    backend     sim (the simulated bus)\n"
                          "ok    access      5 device(s) of the module class, all can be opened\n"
                          "ok    modules     5 module(s) answer\n",
                          0),
              0u)
        << r.out;
    const std::string last = "ok    log folder  " + log_dir + " is writable\n";
    // The min keeps the start at 0 when the output is shorter than the expected line. Without it
    // the unsigned subtraction would wrap and substr would throw, and the test would end without
    // showing the two texts.
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), last.size())), last);
    write_file(dir / "empty.txt", "");
    r = kavex("--sim --json doctor", "", "KAVEX_SIM_BUS=empty.txt KAVEX_LOG_DIR=" + log_dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("{\"name\": \"modules\", \"status\": \"warn\", \"detail\": \"0 module(s) answer\", "
                         "\"hint\": \"attach a module, or try the simulated bus: kavex --sim list\"}"),
              std::string::npos)
        << r.out;
    // A warning leaves ok true and the status 0, so an empty bus does not fail the check; a FAIL
    // line, as in the cases below, gives status 1.
    EXPECT_NE(r.out.find("], \"ok\": true}\n"), std::string::npos);
    // No USB stack: a failure on the real bus, a warning on the simulated one.
    std::filesystem::create_directories(dir / "usbfs");
    for (const auto& [args, root, line] : {
             // Only this entry names its type. The element type of the list is deduced from it,
             // and the entries after it are bare braces converted to that type, so it has to stay
             // written out if the rows are reordered.
             std::tuple<const char*, std::string, const char*>{"--sim doctor", (dir / "usbfs").string(), "ok    usb stack "},
             {"--sim doctor", (dir / "none").string(), "warn  usb stack   no USB device files ("},
             {"doctor", (dir / "none").string(), "FAIL  usb stack   no USB device files ("},
         }) {
        // KAVEX_USB_ROOT moves the check to a folder of the test, which makes the result
        // independent of the host. An empty folder is enough for ok; the folder named none is
        // never created.
        r = kavex(args, "", "KAVEX_USB_ROOT=" + root);
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        // args is a const char*, so it is turned into a string to compare the text and not the
        // pointers. Only the run on the real bus is held to a status here.
        if (std::string(args) == "doctor") {
            EXPECT_EQ(r.status, 1);
        }
    }
    // An unprogrammed controller is named with what to do.
    write_file(dir / "blank.txt", "module pid=0x100 sn=3 fw=unprogrammed\n");
    r = kavex("--sim-bus blank.txt doctor");
    // The bus line says pid 0x100, but fw=unprogrammed makes the device show up under the ids of
    // the bare controller, 04B4:8613.
    EXPECT_NE(r.out.find("warn  controller  1 controller(s) without firmware (04B4:8613)"), std::string::npos) << r.out;
    // A list that finds nothing says where to go next.
    write_file(dir / "empty.txt", "");
    r = kavex("--sim-bus empty.txt list");
    EXPECT_EQ(r.out, "No modules found\n");
    // The advice goes to stderr, so a script that reads stdout gets only the result.
    EXPECT_EQ(r.err, "'kavex doctor' checks this computer's set-up; 'kavex --sim list' shows the simulated bus.\n");
    // A log folder that is a file cannot be written.
    write_file(dir / "afile", "x");
    r = kavex("--sim --log-dir " + (dir / "afile").string() + " doctor");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("FAIL  log folder  "), std::string::npos) << r.out;
}

}  // namespace

namespace {

using kavex_test::Tool_Result;

class Tool_Use_Test : public kavex_test::Temp_Dir_Test {
protected:
    Tool_Result kavex(const std::string& args, const std::string& input = "", const std::string& env = "") {
        return kavex_test::run_kavex(dir.path(), args, input, env);
    }
};

// The model table row of an AWG (from its subcategory and aux code) is part
// of its identity; "-" where the row keeps what the module had.
TEST_F(Tool_Use_Test, InfoShowsTheModelTableRow) {
    // The three modules stand for the three cases of the model table: subcategory 6 with aux 3 has
    // a row that sets nearly everything, subcategory 2 with aux 0 has a row with many values left
    // open, and subcategory 9 has no row.
    kavex_test::write_file(dir / "bus.txt",
                           "module pid=0x100 cat=2 subcat=6 aux=3 sn=1 name=AWG626\n"
                           "module pid=0x100 cat=2 subcat=2 aux=0 sn=2 name=AWG620\n"
                           "module pid=0x100 cat=2 subcat=9 sn=3 name=X\n");
    Tool_Result r = kavex("--sim --sim-bus bus.txt info 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nModel       AWG626, module id 0x1700, ASIC 0x0AC, VREF_write 1000, 16 uPages\n"
                         "Memory      6 RAM(s), halves -, INTNP bit 2 in RAM 5 (low half)\n"
                         "Parts       FPGA present, EEPROM signatures present\n"),
              std::string::npos)
        << r.out;
    r = kavex("--sim --sim-bus bus.txt info 2");
    EXPECT_NE(r.out.find("\nModel       AWG620, module id 0x1000, ASIC 0x0AC, VREF_write 800, 16 uPages\n"
                         "Memory      RAM(s) -, halves -, INTNP bit - in RAM - (- half)\n"
                         "Parts       FPGA -, EEPROM signatures -\n"),
              std::string::npos)
        << r.out;
    r = kavex("--sim --sim-bus bus.txt info 3");
    EXPECT_NE(r.out.find("\nModel       no row for subcategory 9, aux 0 (the module keeps its settings)\n"),
              std::string::npos)
        << r.out;
    r = kavex("--sim --sim-bus bus.txt --json info 1");
    // The same row as in the text form above: 5888 is 0x1700, control_half 0 is the low half, and
    // halves is null where the text shows a dash.
    EXPECT_NE(r.out.find(", \"model\": {\"name\": \"AWG626\", \"module_id\": 5888, \"asic_version\": 172, "
                         "\"vref_write\": 1000, \"total_pages\": 16, \"rams\": 6, \"halves\": null, \"intnp_bit\": 2, "
                         "\"control_ram\": 5, \"control_half\": 0, \"fpga\": true, \"eprom_signatures\": true}}\n"),
              std::string::npos)
        << r.out;
    // Modules of the families without a model table here have none; a DSM
    // module shows its DSM row.
    r = kavex("--sim --json info 3");
    EXPECT_NE(r.out.find(", \"model\": null}\n"), std::string::npos) << r.out;
    r = kavex("--sim --json info 2");
    // A DSM row has keys of its own, with a boot image in place of the memory and reference values
    // of an AWG row; 13056 is 0x3300.
    EXPECT_NE(r.out.find(", \"model\": {\"name\": \"DSM737\", \"module_id\": 13056, \"asic_version\": 172, "
                         "\"boot_image\": \"dsm737.hex\"}}\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Tool_Use_Test, SimJsonListsTheModules) {
    kavex_test::write_file(dir / "bus.txt", "module pid=0x101 cat=3 subcat=1 sn=20 count=2 name=DSM737 alias=\"a b\"\n");
    Tool_Result r = kavex("--json --sim-bus bus.txt sim");
    ASSERT_EQ(r.status, 0) << r.err;
    // The bus line gives no vid, so 20840 (0x5168) is the default one. The expected text stops
    // after the alias, which leaves the fields behind it unchecked.
    EXPECT_EQ(r.out.rfind("{\"source\": \"bus.txt\", \"modules\": [\n  {\"vid\": 20840, \"pid\": 257, \"cat\": 3, "
                          "\"subcat\": 1, \"aux\": 0, \"sn\": 20, \"name\": \"DSM737\", \"alias\": \"a b\", ",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("\"sn\": 21,"), std::string::npos);
    r = kavex("--json sim --write b.txt");
    EXPECT_EQ(r.out, "{\"written\": \"b.txt\", \"modules\": 5}\n");
    r = kavex("--json sim");
    // A null source marks the built-in bus; a bus read from a file gives the file's name there, as
    // in the first run.
    EXPECT_EQ(r.out.rfind("{\"source\": null, \"modules\": [", 0), 0u) << r.out;
}

// Mistakes in a bus file are named, not turned into another bus.
TEST_F(Tool_Use_Test, BusFileMistakes) {
    // Ten modules from 250 would end at 250 + 10 - 1 = 259, past the highest serial number, 255.
    // From 250 a count of 6 is the largest that fits.
    kavex_test::write_file(dir / "wrap.txt", "module pid=0x100 sn=250 count=10\n");
    Tool_Result r = kavex("--sim --sim-bus wrap.txt list");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kavex: wrap.txt: line 1: count 10 from sn 250 runs past serial number 255\n");
    std::filesystem::create_directory(dir / "folder");
    r = kavex("--sim --sim-bus folder list");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kavex: cannot read simulated bus file folder: it is a folder\n");
}

TEST_F(Tool_Use_Test, ListHelpNamesTheFirmware) {
    const Tool_Result r = kavex("list --help");
    EXPECT_NE(r.out.find("and aux code, the firmware it runs"), std::string::npos) << r.out;
}

// Doctor tells about both buses whichever is in use: what the simulated bus
// holds on the real one, whether libusb sees devices on the simulated one.
TEST_F(Tool_Use_Test, DoctorReportsBothBuses) {
    kavex_test::write_file(dir / "bus.txt", "module pid=0x100 sn=1 count=3\n");
    // No status is checked for this run, because on the real bus it also depends on the host's USB
    // set-up.
    Tool_Result r = kavex("doctor", "", "KAVEX_SIM_BUS=bus.txt");
    EXPECT_NE(r.out.find("\nok    sim bus     bus.txt: 3 module(s) (kavex --sim list)\n"), std::string::npos) << r.out;
    r = kavex("doctor");
    EXPECT_NE(r.out.find("\nok    sim bus     the built-in bus: 5 module(s) (kavex --sim list)\n"), std::string::npos)
        << r.out;
    kavex_test::write_file(dir / "bad.txt", "module sn=300\n");
    r = kavex("doctor", "", "KAVEX_SIM_BUS=bad.txt");
    // This status holds on any host, since the bad bus file is itself a FAIL line. Doctor reports
    // the file as a finding and ends with 1, where list and sim end with 2 on a bus file they
    // cannot use.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nFAIL  sim bus     bad.txt: line 1: bad value \"300\" for sn (0..255)\n"
                         "      mend that line, or unset KAVEX_SIM_BUS for the built-in bus\n"),
              std::string::npos)
        << r.out;
    r = kavex("--sim doctor");
    EXPECT_NE(r.out.find("\nok    real bus    libusb: "), std::string::npos) << r.out;
    // The word before the udev rules is left out of the match, because whether the rules are
    // installed depends on the host.
    EXPECT_NE(r.out.find("udev rules  "), std::string::npos) << r.out;
}

}  // namespace

namespace {

class Completion_Test : public kavex_test::Temp_Dir_Test {};

TEST_F(Completion_Test, BashCompletesCommandsAndTheirOptions) {
    const kavex_test::Tool_Result r = kavex_test::run_kavex(dir.path(), "completion bash");
    ASSERT_EQ(r.status, 0) << r.err;
    // The output has to be a file so that bash can source it. The test then plays bash's part: it
    // fills COMP_WORDS with the typed words and COMP_CWORD with the index of the word being
    // completed, calls _kavex and prints COMPREPLY. In the second case index 3 is --sty, counting
    // kavex as 0.
    kavex_test::write_file(dir / "kavex.bash", r.out);
    // What bash offers after "kavex dow" and after "kavex download 1 --sty".
    const std::string script = "cd '" + dir.path().string() + "' && bash -c 'source kavex.bash; "
                               "COMP_WORDS=(kavex dow); COMP_CWORD=1; _kavex; echo \"${COMPREPLY[*]}\"; "
                               "COMP_WORDS=(kavex download 1 --sty); COMP_CWORD=3; _kavex; echo \"${COMPREPLY[*]}\"' "
                               "> offered.txt";
    ASSERT_EQ(std::system(script.c_str()), 0);
    // One line for each call: dow fits download but not doctor, and --sty fits only --style among
    // the options of download.
    EXPECT_EQ(kavex_test::read_file(dir / "offered.txt"), "download\n--style\n");
    EXPECT_EQ(kavex_test::run_kavex(dir.path(), "completion zsh").status, 2);
}

}  // namespace
