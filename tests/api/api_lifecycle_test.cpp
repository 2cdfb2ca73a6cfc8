// Construction, the start-up steps, the setup file, the family command entry,
// the message pick-up and disposal of the API objects.
#include <cstdio>
#include <stdexcept>

#include "api/api_fixture.h"
#include "common/temp_dir.h"
#include "device/signature_manager.h"
#include "sim/sim_module_common.h"
#include "support/fatal.h"
#include "wavefiles/wf_manager.h"

using namespace kavex_test;

// Follows API objects on the simulated bus from construction through start-up, setup file and
// commands to disposal. The tests look at three levels: the API object's own methods, the native
// family object behind it, and the simulated module, whose registers and received packets show
// what really went out. Transcript, function log and registers outlast a single call, so they are
// cleared first where older contents could be mistaken for a result. The disposal test builds
// objects of its own, since a disposed object throws on further operations.
class Api_Lifecycle_Test : public Api_Test {};

TEST_F(Api_Lifecycle_Test, ConstructionGivesVersionsDescriptionAndNoTraffic) {
    // Emptied before the object is built, so a packet found right after can only come from its
    // constructor.
    bus->clear_transcript();
    Test_API<DOZ::Common_API_DSM> dsm;
    EXPECT_TRUE(bus->transcript().empty());
    EXPECT_EQ(dsm.get_api_version(), 1u);
    EXPECT_EQ(dsm.get_api_subversion(), 1u);
    EXPECT_EQ(dsm.get_api_aux(), 0u);
    const std::string d = dsm.get_api_description();
    // rfind with start 0 can match only at the very beginning, which makes this a prefix test. The
    // third line must be there and be the last one; its text is left open.
    ASSERT_EQ(d.rfind("Kavex API\nJune 18, 2009\n", 0), 0u) << d;
    const std::string third = d.substr(std::string("Kavex API\nJune 18, 2009\n").size());
    EXPECT_FALSE(third.empty());
    EXPECT_EQ(third.find('\n'), std::string::npos);
    EXPECT_EQ(dsm.hex_filename, std::string());
    EXPECT_EQ(dsm.ini_file_name, std::string("test_cfg.ini"));
    // Both members point to one native object, so disposal has to null both.
    EXPECT_EQ(dsm.device, dsm.family.get());
    EXPECT_NE(dsm.sgn_manager, nullptr);
    EXPECT_EQ(dsm.op, 0u);
    EXPECT_EQ(dsm.manager, nullptr);
    // The family's start-up line goes to the native object's function log.
    EXPECT_NE(read_file(dsm.family->log.file_name()).find("TEST API ini done!!\n"), std::string::npos);
    // Private copies start false, the rate at 0.
    EXPECT_FALSE(dsm.get_auto_armed());
    EXPECT_FALSE(dsm.get_ate());
    EXPECT_FALSE(dsm.get_memory_dll());
    EXPECT_EQ(dsm.get_over_sampling_rate(), 0);

    // Before the opening, operations act on a closed connection: nothing is
    // sent and nothing breaks.
    dsm.arm();
    dsm.set_trigger(true);
    EXPECT_EQ(dsm.get_status(), 0u);
    EXPECT_TRUE(bus->transcript().empty());
}

TEST_F(Api_Lifecycle_Test, IntermediateClassesSetExtensionAndStartUp) {
    Test_API<DOZ::Common_API_DSM> dsm;
    Test_API<DOZ::Common_API_DSM2> dsm2;
    Test_API<DOZ::Common_API_SYN> syn;
    Test_API<DOZ::Common_API_AWG> awg;
    EXPECT_EQ(dsm.waveform_ext, std::string("wf"));
    EXPECT_EQ(dsm2.waveform_ext, std::string("wf2"));
    EXPECT_EQ(syn.waveform_ext, std::string("???"));
    EXPECT_EQ(awg.waveform_ext, std::string("wfa"));
    EXPECT_EQ(dsm.get_module_name(), "Unknown");
    EXPECT_EQ(dsm2.get_module_name(), "DSM2");
    EXPECT_EQ(syn.get_module_name(), "SYN");
    // The AWG start-up shows in the values it leaves in the native module: mux_factor is 4 here
    // and 1 on the plain DSM object.
    EXPECT_EQ(awg.family->module.intnp_bit, 15);
    EXPECT_EQ(awg.family->module.mux_factor, 4);
    EXPECT_EQ(dsm.family->module.mux_factor, 1);
}

TEST_F(Api_Lifecycle_Test, IniResetsTheApiState) {
    // The API fields get values other than their reset values first; otherwise the checks below
    // would pass even if ini() did nothing.
    api->op = 1;
    api->set_version_app(3.0);
    api->set_progress(100);
    api->set_memory_dump(true);
    fam().wave.clock = 1.5e9;
    // The qualified name runs Common_API's own version, even where a derived class overrides
    // ini(). Besides resetting, it carries the wave clock over: the 1.5e9 set in wave is expected
    // in common.clock_hz.
    api->DOZ::Common_API::ini();
    EXPECT_EQ(api->op, 0u);
    EXPECT_EQ(api->get_version_app(), 0.0);
    EXPECT_EQ(api->get_progress(), 0);
    EXPECT_FALSE(api->get_memory_dump());
    EXPECT_EQ(fam().common.clock_hz, 1.5e9);
    const std::string log = function_log();
    EXPECT_NE(log.rfind("Set Memory_Dump: false\n"), log.find("Set Memory_Dump: true\n"));
    EXPECT_TRUE(sent().empty());
}

TEST_F(Api_Lifecycle_Test, ModuleIniByEepromAndFpga) {
    struct Case {
        bool eeprom;
        bool fpga;
        uint32_t id;
        bool burst;
        const char* line;  // nullptr: neither FPGA line
    };
    // The EEPROM flag alone decides whether the record is read; the FPGA flag and the module id
    // decide the rest. With an FPGA, 0x1000 sets the burst bit and logs the plain line, while
    // 0x4000 logs the WM455 line and leaves the bit clear. Without an FPGA neither line appears.
    const Case cases[] = {
        {false, false, 0x1000, false, nullptr},
        {false, true, 0x1000, true, "Module/FPGA ini done!!\n"},
        {false, true, 0x4000, false, "Module/FPGA WM455 ini done!!\n"},
        {true, false, 0x1000, false, nullptr},
    };
    auto& mc = sim->state<DOZ::Sim::Sim_Module_Common_State>();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.eeprom) + std::to_string(c.fpga) + std::to_string(c.id));
        mc.eeprom_present = c.eeprom;
        fam().fpga.fpga_exist = c.fpga;
        fam().common.module_id = c.id;
        // Register and log carry over from case to case. Without this reset, the burst bit set by
        // the second case could still be seen in the third, which expects it clear.
        sim_fpga().sfr[10] = 0;
        fam().log.log_purge();
        clear();
        api->module_ini();
        const Packets p = sent();
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p[0][0], 249);  // the EEPROM question comes first
        bool record_read = false;
        // The record read is recognised by its first three bytes. The size test has to come first,
        // so that a shorter packet is not indexed past its end.
        for (const auto& q : p) record_read |= q.size() >= 3 && q[0] == 200 && q[1] == 241 && q[2] == 7;
        EXPECT_EQ(record_read, c.eeprom);
        EXPECT_EQ((sim_fpga().sfr[10] & 0x04) != 0, c.burst);
        const std::string log = function_log();
        // Presence is compared in both directions, so an unexpected line fails as well as a
        // lacking one. The null test on c.line must stay first, because a std::string cannot be
        // built from a null pointer.
        EXPECT_EQ(log.find("Module/FPGA ini done!!\n") != std::string::npos,
                  c.line && std::string(c.line) == "Module/FPGA ini done!!\n");
        EXPECT_EQ(log.find("Module/FPGA WM455 ini done!!\n") != std::string::npos,
                  c.line && std::string(c.line) == "Module/FPGA WM455 ini done!!\n");
    }
}

TEST_F(Api_Lifecycle_Test, SetupFileSetsTheDirectories) {
    const auto file = dir / "test_cfg.ini";
    api->ini_file_name = file.string();
    // A semicolon starts a comment, but the blank before it stays in the value, hence the trailing
    // space in the texts expected below.
    write_file(file, "File_Directory = C:\\data ; the library\nDump_Directory=dumps\n");

    // Without a library the folder setting has no effect; the dump folder does.
    api->Ini();
    EXPECT_EQ(fam().common.dump_directory, "dumps");
    std::string log = function_log();
    EXPECT_NE(log.find("INI-->> File_Directory: C:\\data \n"), std::string::npos) << log;
    EXPECT_NE(log.find("INI-->> Dump_Directory: dumps\n"), std::string::npos);

    // The library dies with the test body while the API object belongs to the fixture, so manager
    // is set back to null once this part is done.
    DOZ::WF_Manager library("test");
    api->manager = &library;
    api->op = 1;
    api->Ini();
    EXPECT_EQ(library.extra_dir, "C:\\data ");
    api->op = 0;
    api->manager = nullptr;

    // A missing key leaves its directory alone.
    write_file(file, "File_Directory = other\n");
    // The absent key is logged as an empty value, and an empty value does not overwrite the
    // directory.
    api->Ini();
    EXPECT_EQ(fam().common.dump_directory, "dumps");
    log = function_log();
    EXPECT_NE(log.find("INI-->> Dump_Directory: \n"), std::string::npos);
    EXPECT_TRUE(sent().empty());

    // No setup file at all ends through the reader's open error.
    api->ini_file_name = (dir / "missing.ini").string();
    EXPECT_THROW(api->Ini(), DOZ::Fatal_Error);
}

TEST_F(Api_Lifecycle_Test, FamilyParserCutsAndDropsTheLastCharacter) {
    const auto log_path = dir / "api.log";
    fam().api_log = std::fopen(log_path.string().c_str(), "w+");
    ASSERT_NE(fam().api_log, nullptr);
    api->parser("!clock 1\n");
    api->parser("x");
    api->parser("");
    // The expected 1022 characters are a cut to 1023 followed by the loss of the last one. The
    // same loss removes the newline from the first command and leaves nothing of "x"; an empty
    // command stays empty.
    api->parser(std::string(2000, 'p'));
    ASSERT_EQ(fam().family_lines.size(), 4u);
    EXPECT_EQ(fam().family_lines[0], "!clock 1");
    EXPECT_EQ(fam().family_lines[1], "");
    EXPECT_EQ(fam().family_lines[2], "");
    EXPECT_EQ(fam().family_lines[3], std::string(1022, 'p'));
    // The API log also holds the interpreter's null-command lines.
    std::vector<std::string> lines;
    const std::string api_log = read_file(log_path);
    // Collects each command line without its newline. The step by one moves past the match just
    // found; without it the search would return the same position forever.
    for (std::size_t at = 0; (at = api_log.find("TEST CMD: ", at)) != std::string::npos; ++at)
        lines.push_back(api_log.substr(at, api_log.find('\n', at) - at));
    ASSERT_EQ(lines.size(), 4u) << api_log;
    EXPECT_EQ(lines[0], "TEST CMD: !clock 1");
    EXPECT_EQ(lines[1], "TEST CMD: ");
    EXPECT_EQ(lines[3], "TEST CMD: " + std::string(1022, 'p'));
}

TEST_F(Api_Lifecycle_Test, MyIntepreterReachesOnlyTheCommonInterpreter) {
    // Covers both argument forms, std::string and literal. Neither may add to family_lines, unlike
    // parser(), which records each call there.
    api->My_Intepreter(std::string("xdlen 5"));
    api->My_Intepreter("!arm");
    EXPECT_TRUE(fam().family_lines.empty());
}

TEST_F(Api_Lifecycle_Test, UpdatePicksUpTheMessageTexts) {
    fam().messages.Message_function_set("function text");
    fam().messages.Message_usb_set("usb text");
    api->update();
    EXPECT_EQ(api->Talk, "function text");
    EXPECT_EQ(api->Talk2.rfind("usb text", 0), 0u);
    // The family entry ends with the same pick-up.
    fam().messages.Message_function_set("after parser");
    // The text is set before the call and update() is not called again, so Talk can change only
    // through parser().
    api->parser("!arm\n");
    EXPECT_EQ(api->Talk, "after parser");
}

TEST_F(Api_Lifecycle_Test, DisposalRunsTheReleaseStepsOnce) {
    // Declared outside the blocks because the destructors still report to it after the last
    // statement inside.
    int releases = 0;
    {
        Test_AWG_API a(&releases);
        a.Dispose();
        EXPECT_TRUE(a.is_disposed());
        EXPECT_EQ(releases, 1);
        EXPECT_EQ(a.sgn_manager, nullptr);
        EXPECT_FALSE(a.API_DESCRIPTION.has_value());
        EXPECT_FALSE(a.hex_filename.has_value());
        EXPECT_FALSE(a.ini_file_name.has_value());
        // The native object went with it; the API object no longer points at it.
        EXPECT_EQ(a.family, nullptr);
        EXPECT_EQ(a.device, nullptr);
        EXPECT_THROW(a.arm(), std::logic_error);
        // Neither a second Dispose nor the destructor at the closing brace may release again, so
        // the count stays at 1.
        a.Dispose();
        EXPECT_EQ(releases, 1);
    }
    EXPECT_EQ(releases, 1);
    {
        // Here the destructor has to do the release itself, which takes the count from 1 to 2.
        Test_AWG_API b(&releases);  // destroyed without Dispose
    }
    EXPECT_EQ(releases, 2);
}

TEST_F(Api_Lifecycle_Test, BareCommonApiHasNoDevice) {
    DOZ::Common_API bare;
    // With no native object behind it, the version can still be read, but whatever needs the
    // device throws std::logic_error instead of following a null pointer.
    EXPECT_EQ(bare.device, nullptr);
    EXPECT_EQ(bare.get_api_version(), 1u);
    EXPECT_THROW(bare.download(), std::logic_error);
    EXPECT_THROW(bare.My_Intepreter(std::string("!arm")), std::logic_error);
    EXPECT_THROW(bare.get_device_name(), std::logic_error);
    bare.Dispose();
}

TEST_F(Api_Lifecycle_Test, IdentityOfTheConnectionAndFirmware) {
    EXPECT_EQ(api->get_device_name(), sim->config.name);
    EXPECT_EQ(api->get_device_alias(), sim->config.alias);
    EXPECT_EQ(api->get_device_cat(), sim->config.cat);
    EXPECT_EQ(api->get_device_subcat(), sim->config.subcat);
    EXPECT_EQ(api->get_device_sn(), SN);
    EXPECT_EQ(api->get_firmware_name(), "Kavex Module Firmware");
    EXPECT_EQ(api->get_firmware_alias(), "KMF");
    EXPECT_EQ(api->get_firmware_version(), 1u);
    EXPECT_EQ(api->get_firmware_subversion(), 0u);
    EXPECT_EQ(api->get_firmware_cat(), sim->config.cat);
    EXPECT_EQ(api->get_firmware_aux(), sim->config.aux);

    Test_AWG_API lost;
    lost.ini(0x777, SN);  // no module with this product id
    EXPECT_EQ(lost.get_device_name(), "");
    EXPECT_EQ(lost.get_firmware_name(), "No Kavex Firmware");
}

TEST_F(Api_Lifecycle_Test, ReconnectFindsTheModuleAgain) {
    bus->unplug(0);
    bus->plug(0);
    api->USB_Reconnect();
    EXPECT_TRUE(fam().usb.is_device_exist());
    EXPECT_EQ(api->Talk2, fam().usb.message());
    EXPECT_FALSE(api->Talk2.empty());
    clear();
    // Sends a real command, since a device reported as present does not yet show that the new
    // connection carries traffic.
    api->set_trigger(true);
    EXPECT_EQ(sim_control().triggers, 1u);
}

TEST_F(Api_Lifecycle_Test, GenericDeviceIsAnUnprogrammedController) {
    EXPECT_FALSE(api->get_generic_usb_device());
    auto blank = awg_config(9);
    blank.fw_state = DOZ::Sim::Fw_State::unprogrammed;
    // The API object is not reopened after the blank controller joins, so the answer has to follow
    // the bus as it is at the call.
    add_module(blank);
    EXPECT_TRUE(api->get_generic_usb_device());
}

TEST_F(Api_Lifecycle_Test, UfnStampsTheModuleIdentityAndInstallsTheImage) {
    // An image with an identity block whose device name field holds 20 characters.
    std::string image = "\x02\x00\x01head";
    image += "PiLoT";
    // The terminators are added as single characters because appending a literal stops at its
    // first NUL.
    image += std::string("fwname") + '\0' + "fwalias" + '\0' + "\x01\x02\x03\x04";
    image += std::string(20, 'N') + '\0' + "al" + '\0' + "\x09\x09\x09\x09";
    image += std::string("Company") + '\0' + "\x09\x01\x02\x03\x04" + "tail";
    const auto src = dir / "image.iic";
    write_file(src, image);
    api->set_ufn(src.string());

    const std::string tmp = read_file(dir / "device_tmp.iic");
    ASSERT_EQ(tmp.size(), image.size());
    const std::string name = sim->config.name.substr(0, 20);
    // Skips the marker (5), "fwname" and "fwalias" with their terminators (7 and 8) and four
    // version bytes, landing on the device name 24 bytes after the marker. That field is 20
    // characters plus a NUL, so a 12-character name would leave 9 NULs.
    const std::size_t at = tmp.find("PiLoT") + 5 + 7 + 8 + 4;
    EXPECT_EQ(tmp.substr(at, name.size()), name);
    EXPECT_EQ(tmp.substr(at + name.size(), 21 - name.size()), std::string(21 - name.size(), '\0'));
    // The company field keeps its 7 characters: "Kavex" and two NULs; the
    // serial number is the byte before it.
    const std::size_t company = tmp.find(std::string("Kavex") + '\0' + '\0' + '\0');
    ASSERT_NE(company, std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(tmp[company - 1]), SN);
    // The module's EEPROM now holds the stamped image.
    ASSERT_GE(sim->eeprom.size(), tmp.size());
    EXPECT_EQ(std::string(sim->eeprom.begin(), sim->eeprom.begin() + static_cast<long>(tmp.size())), tmp);
    EXPECT_EQ(api->get_fw_writing_progress(), 100);
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;

    // The module leaves the bus during a second installation.
    sim->faults.vanish_before_transfer = sim->transfer_count;
    api->set_ufn(src.string());
    // Progress reaches 100 on failure too: it marks the end of the installation, and only the
    // outcome tells whether it worked.
    EXPECT_EQ(api->get_fw_writing_progress(), 100);
    EXPECT_EQ(api->get_outcome().code, DOZ::Outcome_Code::module_gone);
    EXPECT_NE(api->get_outcome().message.find("the EEPROM holds 0 of"), std::string::npos)
        << api->get_outcome().message;
}
