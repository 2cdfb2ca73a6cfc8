// The outcome of API operations: nested operations keep the first failure,
// getters leave it, a missing module is not_found and later operations send
// nothing, too few uPages and a RAM that never finishes have their codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "api/awg_api_fixture.h"

namespace kavex_test {
namespace {

using DOZ::Outcome_Code;

class Outcome_Test : public AWG_Api_Test {
protected:
    void SetUp() override {
        AWG_Api_Test::SetUp();
        open(2, 0, false);
    }
    // Fails the n-th transfer from now (0 = the next one), once.
    void fail_transfer(uint64_t n) { sim->faults.fail_transfers = {sim->transfer_count + n}; }
};

TEST_F(Outcome_Test, AFailureEarlyInASetterChainStaysInTheOuterOutcome) {
    // stop() runs three setters and then "!stop"; the first setter's transfer
    // fails, the rest go through.
    fail_transfer(0);
    api->stop();
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::transfer_failed) << api->get_outcome().message;
    EXPECT_NE(api->get_outcome().message.find("module 5"), std::string::npos) << api->get_outcome().message;
    // The next operation starts afresh.
    api->stop();
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
}

TEST_F(Outcome_Test, AFailureInsideTheStartUpSequenceIsTheOutcomeOfIni) {
    // ini = search, module_ini (a chain of setters), redirect; the EEPROM
    // read of module_ini's first step is not the first transfer: fail one in
    // the middle of the whole sequence.
    api = std::make_unique<DOZ::AWG::AWG_API>();
    const uint64_t before = sim->transfer_count;
    api->ini(SN);
    ASSERT_TRUE(api->get_outcome().ok());
    const uint64_t n = sim->transfer_count - before;
    ASSERT_GT(n, 6u);

    api = std::make_unique<DOZ::AWG::AWG_API>();
    fail_transfer(n - 3);
    api->ini(SN);
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::transfer_failed) << api->get_outcome().message;
}

TEST_F(Outcome_Test, GettersOfStoredValuesLeaveTheLastOutcome) {
    sim->faults.vanish_before_transfer = sim->transfer_count + 3;
    api->download();
    const DOZ::Outcome failed = api->get_outcome();
    ASSERT_EQ(failed.code, Outcome_Code::module_gone);
    (void)api->get_code();
    (void)api->get_data_length();
    (void)api->get_progress();
    (void)api->get_upage_available();
    (void)api->get_device_sn();
    (void)api->get_wv_scaling_factor();
    EXPECT_EQ(api->get_outcome().code, failed.code);
    EXPECT_EQ(api->get_outcome().message, failed.message);
}

TEST_F(Outcome_Test, TooFewPagesAndARamThatNeverFinishes) {
    // 16 uPages of 0x100 words; 0x4400 samples need 17.
    native().pages.upage_size_set(0x100);
    api->set_code(DOZ::SIN_AB);
    api->set_data_length(0x4400);
    api->download();
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::out_of_pages);
    EXPECT_EQ(api->get_outcome().message,
              "out of uPages: the module stays in download state; stop it or download a shorter waveform");
    EXPECT_EQ(api->get_progress(), 100u);

    api->set_data_length(0x200);
    memory().stuck_ram = 1;
    api->download();
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::ram_not_written) << api->get_outcome().message;
    EXPECT_NE(api->get_outcome().message.find("RAM B"), std::string::npos) << api->get_outcome().message;
    // RAM C was still written, as the download goes on after the poll gives up.
    EXPECT_EQ(memory().page_words(2, api->get_user_page_start()).size(), 0x80u);
}

TEST_F(Outcome_Test, RefusedRequestsHaveTheirCodes) {
    // A library of one file, which then disappears.
    const auto prog = std::filesystem::canonical(dir.path()) / "prog";
    std::filesystem::create_directories(prog);
    write_file(prog / "a.wfa", "NAME=first\nWAVEFORM_CODE=31\n");
    native().env.current_directory = prog;
    api->ini_WF_manager();
    int32_t gone = -1;
    for (int32_t i = 0; i < api->get_N(); ++i)
        if (api->get_filename(i) == "a.wfa") gone = i;
    ASSERT_GE(gone, 0);
    std::filesystem::remove(prog / "a.wfa");

    struct {
        const char* what;
        std::function<void(DOZ::AWG::AWG_API&)> run;
        Outcome_Code code;
        const char* message;
    } cases[] = {
        {"FPGA register on a module without one", [](auto& a) { a.set_burst_mode(true); }, Outcome_Code::no_fpga,
         "module 5 has no FPGA: the burst mode sent nothing"},
        {"FPGA read on a module without one", [](auto& a) { (void)a.get_auto_trig_enable(); },
         Outcome_Code::no_fpga, "module 5 has no FPGA: the auto trigger sent nothing"},
        {"user page past the table", [](auto& a) { a.set_user_page(99); }, Outcome_Code::bad_argument,
         "no user page 99 (0..15)"},
        {"mask index past the table", [](auto& a) { a.My_Intepreter("!mask_bank 20 1"); },
         Outcome_Code::bad_argument, "Mask_Bank index 20 out of range (0..15)"},
        {"signature frequency too high",
         [](auto& a) { a.set_signature(9000, 1, 2, true, 0, false, false, false, false, false, 1); },
         Outcome_Code::bad_argument, "signature frequency 9000 MHz out of range (at most 8191): nothing saved or sent"},
        {"library entry that does not exist", [](auto& a) { a.update_wf(7); }, Outcome_Code::bad_argument,
         "no waveform library entry 7"},
        {"library file that went away", [gone](auto& a) { a.analyze_WF(gone); }, Outcome_Code::file_error,
         "cannot read the waveform file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.run(*api);
        EXPECT_EQ(api->get_outcome().code, c.code) << api->get_outcome().message;
        EXPECT_EQ(api->get_outcome().message.rfind(c.message, 0), 0u) << api->get_outcome().message;
    }
}

class Missing_Module_Test : public Sim_Bus_Test {};

TEST_F(Missing_Module_Test, IniOfASerialNumberNotOnTheBusIsNotFoundAndLaterOperationsSendNothing) {
    add_module(awg_config(3));
    DOZ::AWG::AWG_API api;
    api.ini(42);
    EXPECT_EQ(api.get_outcome().code, Outcome_Code::not_found);
    EXPECT_EQ(api.get_outcome().message, "no module with serial number 42 and product id 0100 on the bus");
    bus->clear_transcript();
    api.set_code(DOZ::SIN_AB);
    api.set_data_length(0x800);
    api.download();
    EXPECT_EQ(api.get_outcome().code, Outcome_Code::not_open);
    EXPECT_EQ(api.get_progress(), 100u);
    api.arm();
    EXPECT_EQ(api.get_outcome().code, Outcome_Code::not_open);
    EXPECT_TRUE(bus->transcript().empty());
}

TEST_F(Missing_Module_Test, AModuleOnItsBootFirmwareIsSaidSo) {
    DOZ::Sim::Sim_Module_Config cfg = awg_config(4);
    cfg.fw_aux = 255;
    add_module(cfg);
    DOZ::AWG::AWG_API api;
    api.ini(4);
    EXPECT_EQ(api.get_outcome().code, Outcome_Code::boot_firmware_running) << api.get_outcome().message;
}

}  // namespace
}  // namespace kavex_test
