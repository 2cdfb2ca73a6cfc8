// The DSM command keywords: each row's bytes on the wire, its value index,
// and what reaches the common interpreter.
#include <string>

#include "families/dsm_fixture.h"

namespace kavex_test {
namespace {

class Dsm_Keywords_Test : public Dsm_Family_Test {};

TEST_F(Dsm_Keywords_Test, EachRowSendsItsCommand) {
    struct Case {
        const char* command;
        Packets wire;
    } cases[] = {
        {"!dds_reset_memory 1", {{107, 1, 0}}},
        {"!dds_reset_memory 12", {{107, 12, 0}}},
        // The value index 18 lies past the keyword alone: it reads 0.
        {"!dds_reset_memory", {{107, 0, 0}}},
        {"!ddssel 3", {}},
        {"!iqsync 1", {{202, 0, 1, 0}}},
        {"!iqsela 5", {{202, 1, 5, 0}}},
        {"!iqselb 5", {{202, 2, 5, 0}}},
        {"!iqsel1a 5", {{202, 3, 5, 0}}},
        {"!iqsel1b 6", {{202, 4, 6, 0}}},
        {"R1", {{106, 1, 0}}},
        {"R3", {{106, 1, 0}}},  // the lowest bit
        {"R", {{106, 0, 0}}},
        {"..", {{40, 0, 0}}},
        {"..reset", {{40, 0, 0}}},
        {".a", {{5, 0}}},
        {".", {{5, 0}}},
        {"xdlen 1F", {}},
    };
    for (const Case& c : cases) {
        bus->clear_transcript();
        EXPECT_EQ(dsm->DSM_Parser::parser(c.command), 1) << c.command;
        EXPECT_EQ(ep1_out(), c.wire) << c.command;
    }
    EXPECT_EQ(sim->state<DOZ::Sim::Sim_Fpga_State>().controller[3], 5);
    EXPECT_EQ(sim->state<DOZ::Sim::Sim_Asic_State>().line[106], 0);
}

TEST_F(Dsm_Keywords_Test, ValuesAndModeBit) {
    dsm->parser("xdlen 1F");
    dsm->parser("xmdep 2a");
    EXPECT_EQ(record().data_length, 0x1Fu);
    EXPECT_EQ(record().memory_depth, 0x2Au);
    dsm->parser("!dds_reset_memory 1");
    EXPECT_EQ(dsm->module.control_flags[0] & 2, 2);
    dsm->parser("!dds_reset_memory 0");
    EXPECT_EQ(dsm->module.control_flags[0] & 2, 0);
    EXPECT_NE(function_log().find("DSM_Parser catches: ( xdlen 1F )\n"), std::string::npos);
}

TEST_F(Dsm_Keywords_Test, OtherCommandsGoToTheCommonInterpreterOnly) {
    // "!" and "x" texts that are no DSM keyword, and a line end that cuts.
    EXPECT_EQ(dsm->DSM_Parser::parser("xdle 5"), 0);
    EXPECT_EQ(dsm->DSM_Parser::parser("!iqs 1"), 0);
    bus->clear_transcript();
    EXPECT_EQ(dsm->DSM_Parser::parser("R1\r\nR0"), 1);
    EXPECT_EQ(ep1_out(), (Packets{{106, 1, 0}}));
}

TEST_F(Dsm_Keywords_Test, LongCommandsAreCutAt1023Characters) {
    const std::string cmd = "xdlen 2A" + std::string(1200, ' ') + "tail";
    const std::string seen = DOZ::DSM::DSM_Parser::command_text(cmd.c_str());
    EXPECT_EQ(seen.size(), 1023u);
    EXPECT_EQ(seen, cmd.substr(0, 1023));
    EXPECT_EQ(dsm->DSM_Parser::parser(cmd.c_str()), 1);
    EXPECT_EQ(record().data_length, 0x2Au);
}

}  // namespace
}  // namespace kavex_test
