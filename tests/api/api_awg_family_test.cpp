// The API skeleton around the AWG family's native device object: start-up
// line, opening, the family command entry against My_Intepreter, a download
// through the command language, disposal.
#include "api/api_fixture.h"
#include "common/temp_dir.h"
#include "families/awg/awg_clr.h"

using namespace kavex_test;

using AWG_Test_API = Test_API<DOZ::Common_API_AWG, DOZ::AWG::AWG_CLR>;

// Puts a module with serial number 5 on the simulated bus before each test. The API object is left
// to the test bodies, so what its constructor logs and sets up can be checked before any device is
// opened.
class Api_Awg_Family_Test : public Sim_Bus_Test {
protected:
    void SetUp() override {
        Sim_Bus_Test::SetUp();
        add_module(awg_config(SN));
    }
    static constexpr uint8_t SN = 5;
};

TEST_F(Api_Awg_Family_Test, StartUpLineGoesToTheFamilyApiLog) {
    AWG_Test_API api;
    EXPECT_EQ(api.device, api.family.get());
    const std::string api_log = read_file(dir / "AWG_module_API.log");
    EXPECT_NE(api_log.find("TEST ini\n"), std::string::npos) << api_log;
    EXPECT_EQ(api.waveform_ext, std::string("wfa"));
    EXPECT_EQ(api.family->module.intnp_bit, 15);
    EXPECT_EQ(api.family->module.mux_factor, 4);
}

TEST_F(Api_Awg_Family_Test, FamilyKeywordsOnlyThroughTheFamilyEntry) {
    AWG_Test_API api;
    api.ini(DOZ::AWG::AWG_CLR::PID_AWG, SN);
    ASSERT_TRUE(api.family->usb.is_device_exist());
    EXPECT_EQ(api.get_device_sn(), SN);
    const uint32_t full_scale = api.family->wave.full_scale;

    // The common interpreter has no WF keyword, so full_scale must keep its value; the same text
    // through api.parser() below reaches the family parser and sets it, read as hex: 7FF is 2047.
    api.My_Intepreter(std::string("WF 7FF"));
    EXPECT_EQ(api.family->wave.full_scale, full_scale);
    api.update();
    EXPECT_NE(api.Talk.find("NULL command: WF 7FF"), std::string::npos) << api.Talk;

    api.parser("WF 7FF\n");
    EXPECT_EQ(api.family->wave.full_scale, 0x7FFu);
    EXPECT_NE(read_file(dir / "AWG_module_API.log").find("TEST CMD: WF 7FF\n"), std::string::npos);
}

TEST_F(Api_Awg_Family_Test, DownloadRunsTheFamilyDownload) {
    AWG_Test_API api;
    api.ini(DOZ::AWG::AWG_CLR::PID_AWG, SN);
    api.set_progress(0);
    // Drops the traffic of the opening, so that the bulk packets counted below can come only from
    // download().
    bus->clear_transcript();
    api.download();
    EXPECT_EQ(api.get_progress(), 100);
    std::size_t bulk = 0;
    for (const auto& t : bus->transcript()) bulk += t.kind == DOZ::Sim::Sim_Kind::ep_out && t.endpoint == 0x02;
    EXPECT_GT(bulk, 0u);  // the waveform went out on the bulk endpoint
}

TEST_F(Api_Awg_Family_Test, DisposalDestroysTheNativeObject) {
    // Declared before api because the object keeps this pointer until it is destroyed. The second
    // Dispose() must not run the release step again, hence a count of 1.
    int releases = 0;
    AWG_Test_API api(&releases);
    api.ini(DOZ::AWG::AWG_CLR::PID_AWG, SN);
    api.Dispose();
    EXPECT_EQ(api.family, nullptr);
    EXPECT_EQ(api.device, nullptr);
    api.Dispose();
    EXPECT_EQ(releases, 1);
}
