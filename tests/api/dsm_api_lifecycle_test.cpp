// The DSM API object: its start-up lines and setup file, the family command
// entry, DST made only through its factory, identification rows and the
// default values on a simulated module.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <kavex/dsm_api.h>
#include "common/sim_fixture.h"
#include "families/dsm/dsm_clr.h"
#include "sim/sim_dsm.h"
#include "sim/sim_hardware.h"
#include "support/format.h"

namespace kavex_test {
namespace {

// Drives the DSM API objects against simulated modules on the fixture's bus. The first test builds
// an object with no module added, while the others add a module and then open it by serial number.
// Results are checked from several sides: the object's getters and public fields, the log files
// written in the fixture's directory, and the simulated module's own state. A module's category
// has to be in place before it is opened, because the identity checked afterwards follows from it.
class Dsm_Api_Test : public Sim_Bus_Test {
protected:
    // Non-owning pointer into the bus, set only by the DST test; it lets that test look at the
    // module behind the API's back.
    DOZ::Sim::Sim_Module* sim_module_ = nullptr;
};

TEST_F(Dsm_Api_Test, ConstructionLogsSetupFileAndCommandEntry) {
    auto api = std::make_unique<DOZ::DSM::DSMX>();
    EXPECT_EQ(api->get_api_version(), 1u);
    // rfind with position 0 can match only at index 0, so this is a prefix test and text after
    // these lines is free to change.
    EXPECT_EQ(api->get_api_description().rfind("Kavex API\nJune 18, 2009\n", 0), 0u);
    EXPECT_EQ(api->ini_file_name.value_or(""), "dsm_cfg0.ini");
    EXPECT_EQ(api->waveform_ext.value_or(""), "wf");
    EXPECT_EQ(api->dsm->common.module_id, 0x3000u);
    EXPECT_EQ(api->dsm->wave.clock, 2000000000.0);
    // Compared whole, so one extra, missing or reordered start-up line fails here.
    EXPECT_EQ(read_file(dir / "DSM_module_function.log"),
              "DSM generic function log file initiated\nDSM_Parser ini done\nDSM_CLR ini done\nDSM API ini done!!\n"
              "Set Memory_Dump: false\n");

    api->parser("!clock 1\n");
    // The parser takes the digits as hexadecimal: 40 reads back as 0x40, which is 64 samples.
    api->parser("xdlen 40\n");
    EXPECT_EQ(api->get_data_length(), 0x40u);
    api->My_Intepreter("xdlen 80");  // the common interpreter only: a null command
    EXPECT_EQ(api->get_data_length(), 0x40u);
    api->set_log_comments("a note");
    const std::string api_log = read_file(dir / "DSM_module_API.log");
    EXPECT_EQ(api_log.rfind("DSM generic API log file initiated\nDSM ini\n", 0), 0u) << api_log;
    EXPECT_NE(api_log.find("DSM CMD: !clock 1\n"), std::string::npos);
    EXPECT_NE(api_log.find("DSM CMD: xdlen 40\n"), std::string::npos);
    EXPECT_NE(api_log.find("NULL Command xdlen 80\n"), std::string::npos);
    EXPECT_NE(api_log.find("a note\n"), std::string::npos);

    api->Dispose();
    // Dispose empties the dsm pointer but leaves the API object alive, so a later getter must
    // throw instead of reaching through null.
    EXPECT_FALSE(api->dsm);
    EXPECT_THROW(api->get_chirp1(), std::logic_error);
}

TEST_F(Dsm_Api_Test, DstComesFromItsFactoryAndControlsItsLines) {
    sim_module_ = &add_module(dsm_config(8));
    // Changed after the module joins the bus but before ini, which reads the category to pick the
    // name DST590.
    sim_module_->config.cat = 5;
    auto dst = DOZ::DST::DST::create();
    dst->ini(8);
    EXPECT_TRUE(dst->get_outcome().ok()) << dst->get_outcome().message;
    EXPECT_EQ(dst->dsm->common.module_name, "DST590");
    dst->set_dds_reset_by_memory(true);
    EXPECT_TRUE(dst->get_dds_reset_by_memory());
    // The getter could be answered from a value kept in the object; this proves the setting
    // reached the module.
    EXPECT_EQ(sim_module_->state<DOZ::Sim::Sim_Dsm_State>().reset_by_memory, 1);
    dst->set_dds_reset(true);
    // A line that was never commanded holds no value and would not equal 1.
    EXPECT_EQ(sim_module_->state<DOZ::Sim::Sim_Asic_State>().line[106], 1);
    EXPECT_EQ(dst->memory_data(0), 0x1000000u >> 8);  // the DST word shift
}

TEST_F(Dsm_Api_Test, IdentityLinesAndOtherRows) {
    // One identity row: the category and subcategory given to the module, then what the object
    // must derive from them. Pairs without a model of their own are covered too: 5/9 gives id 0
    // and DSM_Unknown, while 7/1 ends with 0x3000, the id a newly built object already has.
    struct Case {
        uint8_t cat, subcat;
        uint32_t id;
        const char* name;
        bool fpga;
        double version;
        uint32_t reset_bit;
    } cases[] = {
        {3, 1, 0x3300, "DSM737", true, 4.0, 0x4000}, {3, 2, 0x3700, "DSM776", false, 4.0, 0x6000},
        {3, 3, 0x3301, "DSM737-4", true, 4.0, 0x4000}, {3, 0, 0x3001, "DSM736", false, 0.0, 0x4000},
        {5, 1, 0x5001, "DST590", true, 0.0, 0x4000}, {5, 9, 0, "DSM_Unknown", false, 0.0, 0x4000},
        {7, 1, 0x3000, "DSM_730", false, 0.0, 0x4000},
    };
    // Modules of earlier rows stay on the bus, so each row needs its own serial number: 40 for the
    // first, 46 for the seventh.
    uint8_t sn = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cfg = dsm_config(sn);
        cfg.cat = c.cat;
        cfg.subcat = c.subcat;
        add_module(cfg);
        DOZ::DSM::DSMX api;
        api.ini_special(sn);
        EXPECT_EQ(api.dsm->common.module_id, c.id);
        EXPECT_EQ(api.dsm->common.module_name, c.name);
        EXPECT_EQ(api.dsm->fpga.fpga_exist, c.fpga);
        EXPECT_EQ(api.dsm->common.version_app, c.version);
        EXPECT_EQ(api.dsm->dds_reset_bit, c.reset_bit);
        // Depends on the category alone: the unknown 5/9 still gets 0x0AC, and only 7/1 gets
        // 0x0A0.
        EXPECT_EQ(api.dsm->common.version_asic, (c.cat == 3 || c.cat == 5) ? 0x0ACu : 0x0A0u);
        EXPECT_EQ(api.dsm->module.intnp_bit, 22);
        // Written before the logs move to the files named after the module.
        const std::string log = read_file(dir / "DSM_module_function.log");
        EXPECT_NE(log.find(DOZ::sformat("Device CAT:    %d\nDevice SUBCAT: %d\nDevice AUX: 0\n", c.cat, c.subcat)),
                  std::string::npos);
        ++sn;
    }
}

}  // namespace
}  // namespace kavex_test

namespace kavex_test {
namespace {

// A module another object holds is busy, not missing; once that object
// lets it go, the same object opens it.
TEST_F(Dsm_Api_Test, AModuleHeldByAnotherObjectIsBusy) {
    add_module(dsm_config(2));
    // Held by pointer so that the test can destroy it midway, which is what releases the module.
    auto first = std::make_unique<DOZ::DSM::DSMX>();
    first->ini(2);
    ASSERT_TRUE(first->get_outcome().ok()) << first->get_outcome().message;
    DOZ::DSM::DSMX second;
    second.ini(2);
    EXPECT_EQ(second.get_outcome().code, DOZ::Outcome_Code::busy);
    EXPECT_EQ(second.get_outcome().message, "module 2 is in use by another program");
    first.reset();
    // The earlier busy outcome must not stick: a successful opening replaces it.
    second.ini(2);
    EXPECT_TRUE(second.get_outcome().ok()) << second.get_outcome().message;
    // An object that opens its own module again is not in its own way.
    second.ini(2);
    EXPECT_TRUE(second.get_outcome().ok()) << second.get_outcome().message;
}

}  // namespace
}  // namespace kavex_test
