// The public calls that read a module's records, describe a simulated bus,
// load a waveform file into the current record and list the style forms:
// against the simulated bus installed through kavex/sim.h, with the expected
// values taken from the bus text and the files written here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kavex/awg_api.h>
#include <kavex/module_list.h>
#include <kavex/sim.h>
#include <kavex/warning_sink.h>

#include "common/temp_dir.h"

namespace kavex_test {
namespace {

class Public_Calls_Test : public Temp_Dir_Test {
protected:
    void install(const std::string& text) {
        std::string error;
        ASSERT_TRUE(DOZ::Sim::install_simulated_bus({std::nullopt, text, std::nullopt}, error)) << error;
    }
    void TearDown() override {
        DOZ::Sim::uninstall_simulated_bus();
        Temp_Dir_Test::TearDown();
    }
};

const char* const BUS =
    "module pid=0x100 cat=2 subcat=2 aux=0 sn=7 name=AWG620 alias=\"My AWG\" company=\"Lab 3\" date=2021-11-30 "
    "fw=running fw_version=4 fw_subversion=2 fw_name=\"Module Firmware\" fw_alias=MF\n"
    "module pid=0x101 cat=3 subcat=1 sn=8 name=DSM737 alias=DSM fw=boot "
    "vanish_at=30 fail_at=3,5 fault_ep=0x02 option=0x0002\n";

TEST_F(Public_Calls_Test, ModuleRecordsAsTheBusDescribesThem) {
    install(BUS);
    USB::Open_Error why = USB::Open_Error::busy;
    const auto d = DOZ::read_module_details(0x100, 7, &why);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(why, USB::Open_Error::none);
    EXPECT_EQ(d->sn, 7u);
    EXPECT_EQ(d->name, "AWG620");
    EXPECT_EQ(d->alias, "My AWG");
    EXPECT_EQ(d->cat * 10 + d->subcat, 22u);
    EXPECT_EQ(d->company, "Lab 3");
    EXPECT_EQ(d->year * 10000 + d->month * 100 + d->day, 20211130u);
    EXPECT_EQ(d->firmware.name, "Module Firmware");
    EXPECT_EQ(d->firmware.alias, "MF");
    EXPECT_EQ(d->firmware.version * 10 + d->firmware.subversion, 42u);
    EXPECT_EQ(d->firmware.cat, 2u);  // the module's category unless the bus names another

    // The firmware identity alone: only the open's transfers, which the
    // records read starts with too.
    DOZ::Sim::clear_simulated_transcript();
    const auto f = DOZ::read_firmware_identity(0x101, 8);
    const std::vector<DOZ::Sim::Sim_Transfer> open_only = DOZ::Sim::simulated_transcript();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->aux, 255u);  // the boot firmware
    DOZ::Sim::clear_simulated_transcript();
    ASSERT_TRUE(DOZ::read_module_details(0x101, 8).has_value());
    const std::vector<DOZ::Sim::Sim_Transfer> records = DOZ::Sim::simulated_transcript();
    ASSERT_GT(records.size(), open_only.size());
    for (std::size_t i = 0; i < open_only.size(); ++i) EXPECT_EQ(records[i].bytes, open_only[i].bytes) << i;

    // No such module: none, and no refusal to report.
    why = USB::Open_Error::busy;
    EXPECT_FALSE(DOZ::read_module_details(0x100, 9, &why).has_value());
    EXPECT_EQ(why, USB::Open_Error::none);
    EXPECT_FALSE(DOZ::read_firmware_identity(0x002, 7).has_value());  // SN 7 is no WM
}

TEST_F(Public_Calls_Test, BusDescriptionLinesReadBackToTheSameBus) {
    write_file(dir / "bus.txt", BUS);
    std::vector<DOZ::Sim::Sim_Bus_Entry> first;
    std::string error;
    ASSERT_TRUE(DOZ::Sim::describe_simulated_bus((dir / "bus.txt").string(), first, error)) << error;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].alias, "My AWG");
    EXPECT_EQ(first[0].year, 2021u);
    EXPECT_EQ(first[0].firmware, "running");
    EXPECT_EQ(first[0].faults, "");
    EXPECT_EQ(first[1].firmware, "boot");
    EXPECT_EQ(first[1].faults, "vanish_at=30 fail_at=3,5 fault_ep=0x02");
    EXPECT_NE(first[1].line.find(" option=0x0002"), std::string::npos) << first[1].line;
    EXPECT_NE(first[0].line.find(" alias=\"My AWG\" "), std::string::npos) << first[0].line;

    // The lines, read again, describe the same modules in the same lines.
    std::string lines;
    for (const auto& e : first) lines += e.line;
    write_file(dir / "again.txt", lines);
    std::vector<DOZ::Sim::Sim_Bus_Entry> second;
    ASSERT_TRUE(DOZ::Sim::describe_simulated_bus((dir / "again.txt").string(), second, error)) << error;
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].line, first[i].line);

    // The built-in bus without a file; a bad line is refused with one line and no modules.
    ASSERT_TRUE(DOZ::Sim::describe_simulated_bus(std::nullopt, second, error));
    EXPECT_EQ(second.size(), 5u);
    write_file(dir / "bad.txt", "module pid=0x100 sn=300\n");
    EXPECT_FALSE(DOZ::Sim::describe_simulated_bus((dir / "bad.txt").string(), second, error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

TEST_F(Public_Calls_Test, WaveformFileLoadsIntoTheCurrentRecordOrLeavesIt) {
    DOZ::AWG::AWG_API a;  // no module: the record is the API's own
    a.set_code(1);
    a.set_data_length(64);
    write_file(dir / "ramp.wfa", "NAME=r\nWAVEFORM_CODE=31\nDATALENGTH=zz\n");
    write_file(dir / "nocode.wfa", "NAME=n\nDATALENGTH=00000010\n");
    std::vector<std::string> warnings;
    DOZ::set_warning_sink([&warnings](std::string_view l) { warnings.emplace_back(l); });
    const bool loaded = a.wf_load((dir / "ramp.wfa").string());
    DOZ::set_warning_sink(nullptr);
    ASSERT_TRUE(loaded) << a.get_outcome().message;
    EXPECT_EQ(a.get_code(), 31);
    EXPECT_EQ(a.style(), "RAMP");
    EXPECT_EQ(a.get_data_length(), 64u);  // the value that is not a number leaves it
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0], (dir / "ramp.wfa").string() + ": DATALENGTH=zz is not a number; the value is unchanged");

    const std::string nocode = (dir / "nocode.wfa").string();
    auto coded = [&](const std::string& code) {
        const std::string f = (dir / ("code" + code + ".wfa")).string();
        write_file(f, "NAME=c\nWAVEFORM_CODE=" + code + "\nDATALENGTH=00000010\n");
        return f;
    };
    const std::string codes = "a waveform code is 0..511 (the style table) or 512 (the user data table)";
    const std::string big = (dir / "big.wfa").string();
    write_file(big, "NAME=b\nWAVEFORM_CODE=1\n" + std::string(DOZ::Common_API::WAVE_FILE_MAX, ';'));
    const struct {
        std::string file, message;
    } refused[] = {
        {nocode, nocode + " is no waveform file: it names no WAVEFORM_CODE"},
        // Given, but no code of a style: what the command line refuses too.
        {coded("99999"), coded("99999") + ": WAVEFORM_CODE 99999 is no style's code: " + codes},
        {coded("513"), coded("513") + ": WAVEFORM_CODE 513 is no style's code: " + codes},
        // -1 is also the reader's default for a missing key: its own reason here.
        {coded("-1"), coded("-1") + ": WAVEFORM_CODE -1 is negative: " + codes},
        {coded("-2147483648"), coded("-2147483648") + ": WAVEFORM_CODE -2147483648 is negative: " + codes},
        {big, big + " is no waveform file: it has 1048599 bytes (at most 1048576)"},
        {(dir / "missing.wfa").string(), "cannot read the waveform file " + (dir / "missing.wfa").string()},
        {dir.path().string(), dir.path().string() + " is a folder, not a waveform file"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.file);
        EXPECT_FALSE(a.wf_load(r.file));
        EXPECT_EQ(a.get_outcome().code, DOZ::Outcome_Code::file_error);
        EXPECT_EQ(a.get_outcome().message, r.message);
        EXPECT_EQ(a.get_code(), 31);  // the record as it was
        EXPECT_EQ(a.get_data_length(), 64u);
    }
    // The ends of the range load: an "Unknown" style and the user data table.
    for (const char* code : {"0", "511", "512"}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(a.wf_load(coded(code))) << a.get_outcome().message;
        EXPECT_EQ(a.get_code(), std::stoi(code));
    }
}

TEST_F(Public_Calls_Test, StyleFormsByCode) {
    using DOZ::AWG::AWG_API;
    const DOZ::AWG::Style_Info sine = AWG_API::style_info(DOZ::SINE);
    EXPECT_EQ(sine.name, "Sine");
    EXPECT_TRUE(sine.need_double);
    ASSERT_EQ(sine.params.size(), 1u);
    EXPECT_EQ(sine.params[0].label, "Freq. (Hz) (Dec)");
    EXPECT_TRUE(sine.params[0].real);
    const DOZ::AWG::Style_Info ramp = AWG_API::style_info(DOZ::RAMP);
    ASSERT_EQ(ramp.params.size(), 2u);
    EXPECT_EQ(ramp.params[1].label, "DIV B (Hex)");
    EXPECT_FALSE(ramp.params[1].real);
    EXPECT_TRUE(AWG_API::style_info(DOZ::N_TONE).need_list);
    EXPECT_EQ(AWG_API::style_info(7).name, "Unknown");
    EXPECT_TRUE(AWG_API::style_info(7).params.empty());
    EXPECT_EQ(AWG_API::style_info(AWG_API::STYLE_COUNT).name, "");
    const std::vector<std::string> k = AWG_API::command_keywords();
    EXPECT_NE(std::find(k.begin(), k.end(), "!arm"), k.end());
    EXPECT_NE(std::find(k.begin(), k.end(), "!mux_sel"), k.end());
}

}  // namespace
}  // namespace kavex_test
