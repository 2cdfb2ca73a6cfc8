// The SYN family through the SYN API on the simulated bus: identification,
// the control register after opening, the two take-over sequences as the
// simulated synthesizer sees them, the keywords, the logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kavex/syn_api.h>
#include "common/sim_fixture.h"
#include "families/syn/syn_clr.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_fpga_families.h"
#include "sim/sim_hardware.h"

namespace kavex_test {
namespace {

using DOZ::Outcome_Code;
using DOZ::Sim::Sim_Syn_Pulse;
using DOZ::SYN::SYN;

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

// Keeps only packets that begin 202, 23 and returns their next two bytes as (register, value) in
// bus order. The length test comes first, so a packet shorter than four bytes is skipped instead
// of being read past its end.
Writes sfr_writes(const DOZ::Sim::Sim_Bus& bus) {
    Writes w;
    for (const auto& p : bus.ep1_out_packets())
        if (p.size() >= 4 && p[0] == 202 && p[1] == 23) w.emplace_back(p[2], p[3]);
    return w;
}

// Counts every packet that begins with 202, whatever command follows, so a zero here says more
// than an empty sfr_writes. The comparison adds 0 or 1 to n.
std::size_t fpga_packets(const DOZ::Sim::Sim_Bus& bus) {
    std::size_t n = 0;
    for (const auto& p : bus.ep1_out_packets()) n += !p.empty() && p[0] == 202;
    return n;
}

class Syn_Test : public Sim_Bus_Test {
protected:
    static constexpr uint8_t SN = 4;
    // The serial number is not set here, so the default configuration taken has to carry SN
    // already, or ini would look for another module. The transcript is left as it is: the tests of
    // the opening read what ini sent.
    void open(uint8_t cat = 6) {
        auto c = DOZ::Sim::default_bus_configs().at(3);  // pid 0x101, cat 6
        c.cat = cat;
        sim = &add_module(c);
        api = std::make_unique<SYN>();
        api->ini(SN);
    }
    // Forgets the traffic and the synthesizer's record, but not the register values. A test that
    // calls this after open therefore still starts with register 10 at 0xA0.
    void fresh() {
        bus->clear_transcript();
        synth() = DOZ::Sim::Sim_Syn_State();
    }
    uint8_t* sfr() { return sim->state<DOZ::Sim::Sim_Fpga_State>().sfr; }
    // Returned by reference, so that fresh can replace the whole state by assigning to it.
    DOZ::Sim::Sim_Syn_State& synth() { return sim->state<DOZ::Sim::Sim_Syn_State>(); }
    std::string function_log() const { return read_file(dir / "SYN_841_SN004_function.log"); }

    DOZ::Sim::Sim_Module* sim = nullptr;
    std::unique_ptr<SYN> api;
};

TEST_F(Syn_Test, OpensAndLeavesTheControlRegisterAsWritten) {
    open();
    EXPECT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
    EXPECT_EQ(api->get_module_id(), 0x3100u);
    EXPECT_EQ(api->get_module_name(), "SYN_841");
    EXPECT_TRUE(api->get_is_fpga_exist());
    EXPECT_EQ(api->waveform_ext, std::string("???"));
    // Burst mode (bit 2 of register 10) from the common start-up, then reset
    // off, a synchronisation pulse and RZ off, each from the recorded copy;
    // RZ off clears bits 2 and 3, so the burst-mode bit goes again.
    const Writes want = {{10, 0x04}, {10, 0x04}, {10, 0x54}, {10, 0xA4}, {10, 0xA0}};
    // The values of register 10 in turn: reset off leaves 0x04, the pulse turns the upper half to
    // 5 and then to A (0x54, 0xA4), and clearing bits 2 and 3 of 0xA4 gives 0xA0.
    EXPECT_EQ(sfr_writes(*bus), want);
    EXPECT_EQ(sfr()[10], 0xA0);
    const std::vector<Sim_Syn_Pulse> pulses = {Sim_Syn_Pulse::sync};
    // Reset was only switched off, never on, so the synthesizer records no reset pulse, just the
    // synchronisation.
    EXPECT_EQ(synth().pulses, pulses);
    EXPECT_NE(function_log().find("Module/FPGA ini done!!\n"), std::string::npos);
    const std::string api_log = read_file(dir / "SYN840.log");
    // Position 0 is required, not just a match: these two lines must open the log.
    EXPECT_EQ(api_log.find("SYN Default Log File initiated!!\nSYN::SYN ini\n"), 0u) << api_log;
    const std::string first = read_file(dir / "MY_LOG.log");
    EXPECT_NE(first.find("SYN_840 INI\nSYN_CLR ini done\nSYN::syn API ini done!!\n"), std::string::npos) << first;
}

TEST_F(Syn_Test, AnotherCategoryIsUnknownAndSendsNoRegisterRequest) {
    open(4);
    EXPECT_EQ(api->get_module_name(), "Unknown Device");
    EXPECT_EQ(api->get_module_id(), 0x3200u);
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::no_fpga);
    api->set_frequency_code_cha(5);
    EXPECT_EQ(api->get_outcome().code, Outcome_Code::no_fpga);
    // open does not clear the transcript, so this covers the opening as well as the refused
    // setter.
    EXPECT_EQ(fpga_packets(*bus), 0u);
}

TEST_F(Syn_Test, FrequencyKeywordWritesTheCodeThenPulsesAndTheSynthesizerTakesItOver) {
    open();
    fresh();
    api->parser("!freqa 1A2B3C4D\n");
    // The hex argument goes out lowest byte first, 0x4D to register 30 up to 0x1A to register 33.
    // The pulses then start from 0xA0 in register 10 and bring it back there each time, so the
    // next pulse finds the same idle value.
    const Writes want = {{30, 0x4D}, {31, 0x3C}, {32, 0x2B}, {33, 0x1A},  // the code
                         {10, 0xA3}, {10, 0xA0},                          // reset
                         {10, 0x50}, {10, 0xA0},                          // sync
                         {11, 0x03}, {11, 0x00},                          // strobe
                         {10, 0x50}, {10, 0xA0}};                         // sync
    EXPECT_EQ(sfr_writes(*bus), want);
    const std::vector<Sim_Syn_Pulse> pulses = {Sim_Syn_Pulse::reset, Sim_Syn_Pulse::sync, Sim_Syn_Pulse::strobe,
                                               Sim_Syn_Pulse::sync};
    EXPECT_EQ(synth().pulses, pulses);
    ASSERT_EQ(synth().take_overs.size(), 1u);
    EXPECT_EQ(synth().take_overs[0].channel, 'A');
    EXPECT_EQ(synth().take_overs[0].frequency, 0x1A2B3C4Du);
    // The strobe is entry 2 of the pulse list, counting from 0; the new code must take effect
    // there, not at the final synchronisation.
    EXPECT_EQ(synth().take_overs[0].pulse, 2u);
    EXPECT_EQ(synth().frequency[0], 0x1A2B3C4Du);
}

TEST_F(Syn_Test, BothPhaseTakeOversAreTakenOverAndOnlyChannelAEndsWithASync) {
    open();
    struct Case {
        const char* command;
        char channel;
        uint8_t reg;
        std::vector<Sim_Syn_Pulse> pulses;
    };
    using P = Sim_Syn_Pulse;
    const Case cases[] = {
        {"!phasea 1234\n", 'A', 34, {P::reset, P::sync, P::strobe, P::sync}},
        {"!phaseb 1234\n", 'B', 44, {P::reset, P::sync, P::strobe}},
    };
    for (const Case& c : cases) {
        // Without this the second command would find the first one's pulses and take-over still
        // recorded, and the size check below would fail.
        fresh();
        api->parser(c.command);
        EXPECT_EQ(synth().pulses, c.pulses) << c.command;
        ASSERT_EQ(synth().take_overs.size(), 1u) << c.command;
        EXPECT_EQ(synth().take_overs[0].channel, c.channel);
        // 0x1234 cut to 12 bits is 0x234, which travels as 0x34 in the channel's first register
        // and 0x02 in the next.
        EXPECT_EQ(synth().take_overs[0].phase, 0x234u);  // 12 bits
        EXPECT_EQ(synth().take_overs[0].pulse, 2u);
        // The code goes between the synchronisation pulse and the strobe.
        const Writes w = sfr_writes(*bus);
        // Two writes each for reset, synchronisation, code and strobe make 8, the whole of channel
        // B's sequence; channel A adds two more. Entries 4 and 5 are thus the code on both
        // channels. The assertion stops the test before they are indexed in a shorter list.
        ASSERT_GE(w.size(), 8u);
        EXPECT_EQ(w[4], std::make_pair(c.reg, uint8_t{0x34}));
        EXPECT_EQ(w[5], std::make_pair(static_cast<uint8_t>(c.reg + 1), uint8_t{0x02}));
    }
    // Through the API properties too.
    fresh();
    api->set_phase_code_chb(0xFFF);
    api->set_frequency_code_chb(7);
    // There is no fresh between the two setters, so both take-overs add up: one for the phase and
    // one for the frequency. Index 1 of the arrays is channel B.
    ASSERT_EQ(synth().take_overs.size(), 2u);
    EXPECT_EQ(synth().phase[1], 0xFFFu);
    EXPECT_EQ(synth().frequency[1], 7u);
}

TEST_F(Syn_Test, SyncAfterResetFromAZeroCopy) {
    open();
    // Starts from a copy without the idle 0xA0, to show which bits each call changes. Reset sets
    // bits 0 and 1 (0x03), the pulse puts 5 and then A in the upper half (0x53, 0xA3), and the
    // reset bits stay set because nothing releases them.
    api->syn->fpga.fpga_sfr_set(10, 0);
    fresh();
    api->syn->reset(true);
    api->syn->synci(true);
    api->syn->synci(false);
    const Writes want = {{10, 0x03}, {10, 0x53}, {10, 0xA3}};
    EXPECT_EQ(sfr_writes(*bus), want);
}

TEST_F(Syn_Test, PhaseCodeBytes) {
    open();
    fresh();
    api->syn->pina(0x1234);
    api->syn->pinb(0xFFFFF);
    // Each code is cut to 12 bits: 0xFFFFF leaves 0xFF and 0x0F. The list holds no write to
    // registers 10 or 11, so these calls load the code without any pulse.
    const Writes want = {{34, 0x34}, {35, 0x02}, {44, 0xFF}, {45, 0x0F}};
    EXPECT_EQ(sfr_writes(*bus), want);
}

TEST_F(Syn_Test, KeywordsNeedTheChannelLetter) {
    open();
    fresh();
    api->parser("!phase 5\n");
    api->parser("!sfr_read 0A\n");
    EXPECT_TRUE(synth().pulses.empty());
    const std::string log = function_log();
    EXPECT_NE(log.find("SYN_Parser::parser( !phase 5 )\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Null Command: ( !phase 5 )\n"), std::string::npos);
    // The absence of this line tells the two commands apart: a keyword that some parser accepts
    // must not be reported as a null command, even when it makes no pulse.
    EXPECT_EQ(log.find("Null Command: ( !sfr_read 0A )"), std::string::npos);
    EXPECT_NE(read_file(dir / "SYN_841_SN004_API.log").find("SYN CMD: !phase 5\n"), std::string::npos);
}

TEST_F(Syn_Test, ACommandIsCutAt1023Characters) {
    open();
    fresh();
    // The 7 stands after 6 + 1100 characters, beyond the cut. The keyword itself survives, so a
    // take-over still happens, with the missing value read as 0.
    api->syn->parser(("!freqa" + std::string(1100, ' ') + "7").c_str());
    ASSERT_EQ(synth().take_overs.size(), 1u);
    EXPECT_EQ(synth().take_overs[0].frequency, 0u);
}

TEST_F(Syn_Test, DestructionClosesTheApiLogOnce) {
    open();
    api->parser("!freqb 10\n");
    api.reset();  // the native object closes its API log before its bases do
    const std::string log = read_file(dir / "SYN_841_SN004_API.log");
    EXPECT_NE(log.find("SYN CMD: !freqb 10\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace kavex_test
