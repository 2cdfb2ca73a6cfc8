// The DSM2 family through DSMX2 on the simulated bus: identification by
// category and subcategory, the registers after opening, the data length the
// chirp setters compute, the keywords on the wire, the logs.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <kavex/dsm2_api.h>
#include "common/sim_fixture.h"
#include "families/dsm2/dsm2_clr.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_hardware.h"

namespace kavex_test {
namespace {

using DOZ::Outcome_Code;
using DOZ::DSM2::DSMX2;

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

// Collects the register writes as (register, value) pairs in the order sent, repeats included, so
// tests can compare whole sequences. The size check comes first because shorter packets have no
// fourth byte to read.
Writes sfr_writes(const DOZ::Sim::Sim_Bus& bus) {
    Writes w;
    for (const auto& p : bus.ep1_out_packets())
        if (p.size() >= 4 && p[0] == 202 && p[1] == 23) w.emplace_back(p[2], p[3]);
    return w;
}

// Keeps the order and the repeats, so a register written twice during start-up shows both values.
Writes writes_to(const DOZ::Sim::Sim_Bus& bus, uint8_t reg) {
    Writes w;
    for (const auto& x : sfr_writes(bus))
        if (x.first == reg) w.push_back(x);
    return w;
}

// Looks at the first byte alone, so for opcode 202 it counts register reads as well as writes. The
// empty check guards p[0].
std::size_t packets_with_opcode(const DOZ::Sim::Sim_Bus& bus, uint8_t opcode) {
    std::size_t n = 0;
    for (const auto& p : bus.ep1_out_packets()) n += !p.empty() && p[0] == opcode;
    return n;
}

// Joins four registers with the lowest byte first: 0x78, 0x56, 0x34, 0x12 give 0x12345678. Each
// byte is widened to uint32_t before the shift, so a top byte of 0x80 or more does not shift into
// the sign bit of an int.
uint32_t word(const uint8_t* sfr, int first) {
    return uint32_t{sfr[first]} | uint32_t{sfr[first + 1]} << 8 | uint32_t{sfr[first + 2]} << 16 |
           uint32_t{sfr[first + 3]} << 24;
}

// Works on a copy of the default entry. The subcategory decides what the module opens as: 1 gives
// id 0x3100, 3 gives 0x3200, and 2 gives a module without an FPGA.
DOZ::Sim::Sim_Module_Config dsm2_config(uint8_t subcat) {
    auto c = DOZ::Sim::default_bus_configs().at(2);  // pid 0x101, cat 4
    c.subcat = subcat;
    c.clock_byte = 0x5A;
    return c;
}

// Tests open a module, act through the API object, and then compare the packets on the bus, the
// simulated registers or the log files. Several of them change the registers behind the driver's
// back, to tell a value read from the module apart from the driver's recorded copy.
class Dsm2_Test : public Sim_Bus_Test {
protected:
    static constexpr uint8_t SN = 3;
    // Clearing the transcript drops the start-up traffic, so a test sees only its own packets.
    // Pass false when the start-up writes are themselves under test. The outcome is not checked
    // here.
    void open(uint8_t subcat = 3, bool clear = true) {
        sim = &add_module(dsm2_config(subcat));
        api = std::make_unique<DSMX2>();
        api->ini(SN);
        if (clear) bus->clear_transcript();
    }
    // Points straight at the simulated registers: writing through it sends no packet and leaves
    // the driver's recorded copies alone. It needs open to have set sim.
    uint8_t* sfr() { return sim->state<DOZ::Sim::Sim_Fpga_State>().sfr; }
    // The file name holds the module name and serial number, so this fits only a module opened
    // with subcategory 3. Others log under their own name.
    std::string function_log() const { return read_file(dir / "DSM_526_SN003_function.log"); }

    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<DSMX2> api;
};

TEST_F(Dsm2_Test, AfterOpeningTheRegistersHoldTheDefaults) {
    struct Case {
        uint8_t subcat;
        uint32_t module_id;
        const char* name;
        bool datan;  // the module with id 0x3100 takes no datan from the family
    };
    const Case cases[] = {{1, 0x3100, "SYN_841", false}, {3, 0x3200, "DSM_526", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own bus, since both modules use the same serial number. The API
        // object of the previous case was released at the end of its pass.
        bus = DOZ::Sim::Sim_Bus::create();
        DOZ::Sim::install_sim_bus(bus);
        open(c.subcat, false);
        EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
        EXPECT_EQ(api->get_module_id(), c.module_id);
        EXPECT_EQ(api->get_module_name(), c.name);
        EXPECT_TRUE(api->get_is_fpga_exist());
        EXPECT_EQ(api->get_version_asic(), 0u);
        EXPECT_EQ(word(sfr(), 10), 0x1000000u);
        EXPECT_EQ(word(sfr(), 14), 0x10000000u);
        EXPECT_EQ(word(sfr(), 18), 0x1000000u);
        EXPECT_EQ(word(sfr(), 24), 16u);  // (0x10000000 - 0x1000000) / 0x1000000 + 1
        // The width follows from the chirp words: 15 steps are below 64, which gives 7.
        EXPECT_EQ(sfr()[29], 7);
        EXPECT_EQ(sfr()[28], 0);
        // The OR is 0 only if all three registers are 0.
        EXPECT_EQ(sfr()[30] | sfr()[31] | sfr()[32], 0);
        EXPECT_EQ(sfr()[8], 0x09);  // clock on, divider 2
        EXPECT_EQ(sfr()[9], 0x02);  // free run
        // Register 10 is chirp1 byte 0: the common start-up's burst mode bit
        // went there first, then the chirp word.
        const Writes want10 = {{10, 0x04}, {10, 0x00}};
        EXPECT_EQ(writes_to(*bus, 10), want10);
        EXPECT_EQ(api->get_datalength(), 16u);
        EXPECT_EQ(api->get_marker_width(), 7);
        EXPECT_EQ(packets_with_opcode(*bus, 61) > 0, c.datan);
        api.reset();
    }
}

TEST_F(Dsm2_Test, SubcategoryTwoHasNoFpgaAndSendsNoRegisterRequest) {
    sim = &add_module(dsm2_config(2));
    api = std::make_unique<DSMX2>();
    api->ini(SN);
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::no_fpga) << api->get_outcome().message;
    EXPECT_EQ(api->get_module_name(), "DSM2");
    EXPECT_EQ(api->get_module_id(), 0x3200u);
    EXPECT_FALSE(api->get_is_fpga_exist());
    // Neither opening nor the calls below may send a register request, read or write.
    EXPECT_EQ(packets_with_opcode(*bus, 202), 0u);
    // The setter and the text command take different ways in, and both must refuse.
    api->set_chirp1(5);
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::no_fpga);
    api->parser("!triangle 1\n");
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::no_fpga);
    EXPECT_EQ(packets_with_opcode(*bus, 202), 0u);
}

TEST_F(Dsm2_Test, TheCommonStartUpLineGoesToTheRenamedFunctionLog) {
    open();
    EXPECT_NE(function_log().find("Module/FPGA ini done!!\n"), std::string::npos);
    const std::string first = read_file(dir / "MY_LOG.log");
    EXPECT_NE(first.find("DSM520 INI\nDSM_Parser ini done\nDSM2_CLR ini done\n"), std::string::npos) << first;
    EXPECT_NE(first.find("DSM2::DSM API ini done!!\n"), std::string::npos);
    EXPECT_EQ(first.find("Module/FPGA ini done!!"), std::string::npos);
    const std::string api_log = read_file(dir / "DSM520.log");
    // Position 0 means that the file must begin with these lines, not merely contain them.
    EXPECT_EQ(api_log.find("DSM Default Log File initiated!!\nDSM2::DSM2 ini\n"), 0u) << api_log;
    EXPECT_NE(read_file(dir / "DSM_526_SN003_API.log").find("DSM CMD: !datan 1200\n"), std::string::npos);
}

TEST_F(Dsm2_Test, TheChirpSettersComputeTheDataLengthFromTheWordsReadBack) {
    open();
    struct Case {
        uint32_t c1, c2, c3;
        uint32_t datalength;  // expected registers 24..27
        uint8_t marker_width;
    };
    // A pattern that none of the computed lengths equals. Finding it afterwards proves that
    // registers 24 to 27 were not written, and 0x55 does the same for the marker width.
    constexpr uint32_t KEEP = 0xA5A5A5A5;
    const Case cases[] = {
        {0, 1000, 10, 101, 0x55},  // n = 100 is not below 64: the width stays
        {0, 300, 10, 31, 7},
        {0, 300, 0, KEEP, 0x55},  // chirp3 0: the word is written, nothing else
        // chirp2 below chirp1 wraps in 64 bits: ((2^64 - 1000) // 3) mod 2^32, plus 1.
        {1000, 0, 3, 0x55555409, 0x55},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            // Chirp1 and chirp2 are planted in the module alone, lowest byte first, so the setter
            // gets the expected length only by reading them back. In the first case (1000 - 0) /
            // 10 + 1 = 101. In the second, 30 steps give 31 and, being below 64, also set the
            // width to 7.
            sfr()[10 + i] = static_cast<uint8_t>(c.c1 >> (8 * i));
            sfr()[14 + i] = static_cast<uint8_t>(c.c2 >> (8 * i));
            sfr()[24 + i] = static_cast<uint8_t>(KEEP >> (8 * i));
        }
        sfr()[29] = 0x55;
        api->set_chirp3(c.c3);
        EXPECT_TRUE(api->get_outcome().ok());
        EXPECT_EQ(word(sfr(), 18), c.c3);
        EXPECT_EQ(word(sfr(), 24), c.datalength) << c.c1 << " " << c.c2 << " " << c.c3;
        EXPECT_EQ(sfr()[29], c.marker_width) << c.c1 << " " << c.c2 << " " << c.c3;
    }
}

TEST_F(Dsm2_Test, AFailedReadBackWritesNoDataLength) {
    open();
    // The chirp3 write is 4 transfers; the fifth is the first read-back request.
    sim->faults.fail_transfers = {sim->transfer_count + 4};
    api->set_chirp3(10);
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::transfer_failed);
    EXPECT_NE(api->get_outcome().message.find("data length and marker width were not written"), std::string::npos)
        << api->get_outcome().message;
    // A length worked out from a failed read would be meaningless, so neither derived register may
    // be touched, although the chirp3 word was already sent.
    EXPECT_TRUE(writes_to(*bus, 24).empty());
    EXPECT_TRUE(writes_to(*bus, 29).empty());
}

TEST_F(Dsm2_Test, KeywordsOnTheWire) {
    open();
    struct Case {
        const char* command;
        Writes want;
    };
    // The single-word keywords read decimal, so 100 is sent as 100, while !chirp reads
    // hexadecimal, so 100 becomes 0x100, bytes 0 and 1. They also differ without a readable value:
    // !chirp1 writes 0, but !chirp writes nothing and stops at the first value it cannot read.
    const Case cases[] = {
        {"!chirp1 100\n", {{10, 100}, {11, 0}, {12, 0}, {13, 0}}},
        {"!chirp2 305419896\n", {{14, 0x78}, {15, 0x56}, {16, 0x34}, {17, 0x12}}},
        {"!chirp3 4294967295\n", {{18, 0xFF}, {19, 0xFF}, {20, 0xFF}, {21, 0xFF}}},
        {"!chirp 100 200 40\n",
         {{10, 0}, {11, 1}, {12, 0}, {13, 0}, {14, 0}, {15, 2}, {16, 0}, {17, 0}, {18, 0x40}, {19, 0}, {20, 0}, {21, 0}}},
        // Fewer values: only the words read are written.
        {"!chirp 0x10 20\n", {{10, 0x10}, {11, 0}, {12, 0}, {13, 0}, {14, 0x20}, {15, 0}, {16, 0}, {17, 0}}},
        {"!chirp 7\n", {{10, 7}, {11, 0}, {12, 0}, {13, 0}}},
        {"!chirp\n", {}},
        {"!chirp zz 5\n", {}},
        {"!chirp1 -1\n", {{10, 0xFF}, {11, 0xFF}, {12, 0xFF}, {13, 0xFF}}},
        {"!chirp1 4294967296\n", {{10, 0}, {11, 0}, {12, 0}, {13, 0}}},  // beyond 32 bits: unreadable, 0
        {"!chirp1\n", {{10, 0}, {11, 0}, {12, 0}, {13, 0}}},
        {"!triangle 1\n", {{9, 0x42}}},
        // acc starts from the recorded copy (0x42, the triangle line's), not the module's 0x02.
        {"!acc 1\n", {{9, 0x43}}},
    };
    for (const Case& c : cases) {
        // Puts the module's register back while the recorded copy keeps the last command's value.
        // This is what makes the acc case telling: from the module it would send 0x03, from the
        // copy it sends 0x43. That case must therefore stay right after the triangle one.
        sfr()[9] = 0x02;
        bus->clear_transcript();
        api->parser(c.command);
        EXPECT_EQ(sfr_writes(*bus), c.want) << c.command;
    }
}

TEST_F(Dsm2_Test, TheChirpKeywordsDoNotRecomputeTheDataLength) {
    open();
    // The values are hexadecimal: 0, 1000 and 10. The length stays at the 16 from opening until
    // the setter below runs.
    api->parser("!chirp 0 3E8 A\n");
    EXPECT_TRUE(writes_to(*bus, 24).empty());
    EXPECT_EQ(word(sfr(), 24), 16u);
    api->set_chirp3(10);  // the setter does: (1000 - 0) / 10 + 1
    EXPECT_EQ(word(sfr(), 24), 101u);
}

TEST_F(Dsm2_Test, ClockDividerKeepsTheClockBitsOfItsRecordedCopy) {
    open();
    // Changes the recorded copy without sending anything, which is why a single write is expected
    // below.
    api->dsm->fpga.fpga_sfr_set(8, 0x03);  // clock on, polarity set
    sfr()[8] = 0xFF;                       // what the module holds is not read
    api->parser("!clock_div 10\n");        // 10 AND 7 = 2
    // The divider sits above the two clock bits: 2 shifted left by 2 is 0x08, and with the
    // recorded 0x03 that makes 0x0B.
    const Writes want = {{8, 0x0B}};
    EXPECT_EQ(sfr_writes(*bus), want);
}

TEST_F(Dsm2_Test, FreqPulsesTheStrobeAndLogsTheMeasuredClock) {
    open();
    api->parser("!freq\n");
    // The strobe must be raised and then lowered, in that order, before the status is read.
    const Writes want = {{22, 0x01}, {22, 0x00}};
    EXPECT_EQ(sfr_writes(*bus), want);
    const auto packets = bus->ep1_out_packets();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(hex(packets.back()), "CA 19 09");  // status register 9 read after the pulse
    EXPECT_NE(function_log().find("Detected Clock Freq: 90\n"), std::string::npos);  // clock_byte 0x5A
}

TEST_F(Dsm2_Test, DatanIsNotTheFamilysOnModuleId3100) {
    open(1);
    api->parser("!datan 1200\n");
    EXPECT_EQ(packets_with_opcode(*bus, 61), 0u);
    // The common interpreter still gets the text, and knows no such FPGA command.
    const std::string log = read_file(dir / "SYN_841_SN003_function.log");
    EXPECT_NE(log.find("DSM_Parser::parser( !datan 1200 )\nDOZ_Common_Parser::parser_fpga( !datan 1200 )\n"
                       "DSM2_CLR::parser catches: ( !datan 1200 )\n"),
              std::string::npos)
        << log;
}

TEST_F(Dsm2_Test, CatchesAndNullCommands) {
    open();
    // Three ways a text can end: the common interpreter knows it, nobody knows it and it is logged
    // as a null command, or it lacks the "!" and the family parser catches it.
    api->parser("!sfr_read 9\n");  // the common interpreter's
    api->parser("!nothing 1\n");
    api->parser("k1\n");           // not a "!" text: caught
    const std::string log = function_log();
    EXPECT_NE(log.find("DOZ_Common_Parser::parser_fpga catches: ( !sfr_read 9 )\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("DSM2_CLR::parser catches: ( !sfr_read 9 )"), std::string::npos);
    EXPECT_NE(log.find("Null Command: ( !nothing 1 )\n"), std::string::npos);
    EXPECT_NE(log.find("DSM2_CLR::parser catches: ( k1 )\n"), std::string::npos);
}

TEST_F(Dsm2_Test, StrobeVrefGoesStraightToTheFamilyParser) {
    open();
    api->set_strobe_vref(900);
    // The setter builds a !datan command and hands it over below the API's own parser. The packet
    // and the function log line appear, but the API log has no command line.
    EXPECT_EQ(packets_with_opcode(*bus, 61), 1u);
    EXPECT_NE(function_log().find("DSM2_CLR::parser catches: ( !datan 900 )\n"), std::string::npos);
    EXPECT_EQ(read_file(dir / "DSM_526_SN003_API.log").find("DSM CMD: !datan 900"), std::string::npos);
}

TEST_F(Dsm2_Test, RunModes) {
    open();
    sfr()[9] = 0x06;  // free run and arm
    // Abort sets its own bit first and then drops the others one write at a time: 0x06 becomes
    // 0x16, 0x14, 0x10. Arming then clears abort before it sets its bit: 0x00, 0x04.
    api->set_abort(true);
    EXPECT_EQ(sfr()[9], 0x10);
    api->set_arm(true);
    EXPECT_EQ(sfr()[9], 0x04);
    const Writes want = {{9, 0x16}, {9, 0x14}, {9, 0x10}, {9, 0x00}, {9, 0x04}};
    EXPECT_EQ(sfr_writes(*bus), want);
}

TEST_F(Dsm2_Test, ARunBitWhoseReadFailsWritesNothing) {
    open();
    sfr()[9] = 0x02;
    // Setting one bit means reading the register first. If that read fails the other bits are
    // unknown, so writing would risk overwriting them.
    sim->faults.fail_transfers = {sim->transfer_count};  // the read request
    api->set_triangle_chirp(true);
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::transfer_failed) << api->get_outcome().message;
    EXPECT_TRUE(sfr_writes(*bus).empty());
    EXPECT_EQ(sfr()[9], 0x02);
}

TEST_F(Dsm2_Test, RegistersOfOneByteKeepTheLowByte) {
    open();
    // 0x1FF loses its ninth bit and goes out as 0xFF, with no spill into the next register.
    api->set_reset_t1(0x1FF);
    api->set_marker_start(0x12);
    const Writes want = {{30, 0xFF}, {28, 0x12}};
    EXPECT_EQ(sfr_writes(*bus), want);
    EXPECT_EQ(api->get_reset_t1(), 0xFFu);
}

TEST_F(Dsm2_Test, ACommandIsCutAt1023Characters) {
    open();
    // The value lies beyond the 1023rd character: it is not read.
    api->dsm->parser(("!chirp1" + std::string(1100, ' ') + "77").c_str());
    const Writes want = {{10, 0}, {11, 0}, {12, 0}, {13, 0}};
    EXPECT_EQ(sfr_writes(*bus), want);
}

TEST_F(Dsm2_Test, TheLibraryAttachedThenTheDefaultsAgain) {
    open();
    // Both registers are moved off their defaults first, so finding 7 and 0x02 again proves that
    // they were written anew.
    sfr()[29] = 0x55;
    sfr()[9] = 0x00;
    api->ini_WF_manager();
    EXPECT_EQ(api->op & 1u, 1u);
    EXPECT_EQ(sfr()[29], 7);
    EXPECT_EQ(sfr()[9], 0x02);
    EXPECT_EQ(word(sfr(), 24), 16u);
}

TEST_F(Dsm2_Test, MarkerEnableAndPolarityShareBit0OfRegister23) {
    open();
    sfr()[23] = 0xF0;
    api->set_marker_enable(true);
    // Only bit 0 changes and the upper bits 0xF0 survive. The polarity getter reads the same bit,
    // so it follows the enable setting here and below.
    EXPECT_EQ(sfr()[23], 0xF1);
    EXPECT_TRUE(api->get_marker_enable());
    EXPECT_TRUE(api->get_marker_polarity());
    bus->clear_transcript();
    api->set_marker_polarity(false);  // no register bit is known for it
    EXPECT_TRUE(sfr_writes(*bus).empty());
    EXPECT_TRUE(api->get_marker_polarity());
    api->set_marker_enable(false);
    EXPECT_FALSE(api->get_marker_polarity());
}

TEST_F(Dsm2_Test, CommentsGoToTheApiLog) {
    open();
    api->set_log_comments("bench run 3");
    api->set_log_comments(std::string(300, 'x'));
    const std::string log = read_file(dir / "DSM_526_SN003_API.log");
    EXPECT_NE(log.find("bench run 3\n"), std::string::npos);
    // A run of 256 would also match this search, so the next check is needed to prove the cut at
    // 255 characters.
    EXPECT_NE(log.find(std::string(255, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(log.find(std::string(256, 'x')), std::string::npos);
}

TEST_F(Dsm2_Test, AfterDisposeTheOperationsRefuse) {
    open();
    api->Dispose();
    EXPECT_EQ(api->dsm, nullptr);
    EXPECT_EQ(api->device, nullptr);
    // With the pointers gone, a setter must throw instead of reaching through null. The second
    // Dispose finds nothing left to release and must pass without an exception.
    EXPECT_THROW(api->set_chirp1(1), std::logic_error);
    api->Dispose();
}

}  // namespace
}  // namespace kavex_test
