// Downloads that cannot finish: too few uPages, a RAM that never finishes,
// a module that leaves the bus in the middle.
#include <gtest/gtest.h>

#include "e2e/awg_fixture.h"

namespace kavex_test {
namespace {

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::size_t ep2_packets(const DOZ::Sim::Sim_Bus& bus) {
    std::size_t n = 0;
    for (const auto& x : bus.transcript())
        if (x.kind == DOZ::Sim::Sim_Kind::ep_out && x.endpoint == 0x02) ++n;
    return n;
}

class Awg_Failure_Test : public Awg_Test {
protected:
    void SetUp() override {
        Awg_Test::SetUp();
        open(awg_model(0x1000, false), 0x100);
        awg->wave.wf->code = DOZ::SIN_AB;
        awg->wave.wf->para_u[1] = 64;
        awg->asic.pe(true);
        bus->clear_transcript();
    }
};

TEST_F(Awg_Failure_Test, TooFewUpagesAbandonsTheDownloadInTheWriteState) {
    // 0x4400 samples are 0x1100 words: 17 uPages of 0x100, with 16 in the module.
    awg->wave.wf->data_length = 0x4400;
    awg->dump_data();
    const std::string log = function_log();
    EXPECT_EQ(count_of(log, "Out of uPages!!\n"), 1u);
    EXPECT_EQ(count_of(log, "End of Writing DATA"), 0u);
    EXPECT_EQ(awg->progress, 100u);
    EXPECT_EQ(ep2_packets(*bus), 0u);
    // No finale: the prelude's state stays.
    EXPECT_EQ(lines().line[52], 0);  // pe off
    EXPECT_EQ(lines().line[91], 1);  // ckrst on
    EXPECT_EQ(lines().line[82], 1);  // gal_rsel on
    EXPECT_EQ(dac().dac_reset, 0);

    // One uPage fewer fits, and the next download runs through; its finale
    // restores what its prelude found, which is the abandoned write state.
    awg->wave.wf->data_length = 0x4000;
    awg->dump_data();
    EXPECT_EQ(memory().page_words(0, 15).size(), 0x100u);
    EXPECT_EQ(lines().line[52], 0);
    EXPECT_EQ(dac().dac_reset, 1);
}

TEST_F(Awg_Failure_Test, ARamThatNeverFinishesIsPolledAHundredTimesThenTheNextRamIsWritten) {
    awg->wave.wf->data_length = 0x200;  // 0x80 words, one uPage
    memory().stuck_ram = 1;
    bus->clock().reset_counts();
    awg->dump_data();
    const std::string log = function_log();
    EXPECT_EQ(count_of(log, "Error in Downloading!!\n"), 1u);
    EXPECT_EQ(count_of(log, "Status:    1; Waiting USB_EP2_IN_SERVICE!!\n"), 100u);
    EXPECT_EQ(count_of(log, "Status:    0; Waiting USB_EP2_IN_SERVICE!!\n"), 2u);
    // Between the "Error" line and the end, RAM 2 was still written.
    EXPECT_LT(log.find("Error in Downloading!!"), log.rfind("Status:    0;"));
    EXPECT_EQ(memory().page_words(2, 0).size(), 0x80u);
    EXPECT_EQ(count_of(log, "End of Writing DATA"), 1u);
    EXPECT_EQ(awg->progress, 100u);
    // 102 polls of 100 ms and the fixed waits, on virtual time.
    EXPECT_GE(bus->clock().waited_ms(), 102u * 100u);
}

TEST_F(Awg_Failure_Test, AModuleThatVanishesMidDownloadEndsTheDownloadWithoutHanging) {
    awg->wave.wf->data_length = 0x4000;  // 0x1000 words: 16 uPages of 0x100
    sim->faults.vanish_before_transfer = 40;
    const uint64_t before = bus->now_ms();
    awg->dump_data();
    EXPECT_EQ(awg->progress, 100u);
    const std::string log = function_log();
    EXPECT_EQ(count_of(log, "End of Writing DATA"), 1u);
    EXPECT_EQ(count_of(log, "Error in Downloading!!"), 0u);
    // Nothing reaches the module after it left.
    EXPECT_FALSE(sim->present);
    EXPECT_LT(memory().page_words(0, 15).size(), 0x100u);
    // The waits stay those of the download itself (16 uPage changes per RAM, the polls, fixed waits).
    EXPECT_LT(bus->now_ms() - before, 60000u);
}

}  // namespace
}  // namespace kavex_test
