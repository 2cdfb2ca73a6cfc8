// Downloads with the EP2 data in flight on the simulated bus's wire model:
// the module receives exactly the transfers of a synchronous download, in the
// same order, with every other transfer behind the queue; the data phase gets
// close to the wire; a failure in the middle counts only what went through.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "e2e/awg_fixture.h"

namespace kavex_test {
namespace {

class Awg_In_Flight_Test : public Awg_Test {
protected:
    struct Run {
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> wire;  // every transfer: endpoint, bytes
        std::map<std::tuple<uint8_t, uint8_t, uint8_t>, std::vector<uint32_t>> memory;  // as the module holds it
        uint64_t busy_ns = 0;        // the data phase
        uint32_t max_in_flight = 0;
        DOZ::Outcome outcome;
    };
    // A 3-RAM download of 2 uPages of 0x8000 words with queue depth `depth`.
    Run download(std::size_t depth) {
        TearDown();
        SetUp();
        open(awg_model(0x1000, false), 0x8000);
        awg->usb.handle->set_queue_depth(depth);
        DOZ::WF& rec = *awg->wave.wf;
        rec.code = DOZ::SIN_AB;
        rec.para_u[0] = 3;
        rec.para_u[1] = 64;
        rec.data_length = 2 * 0x8000 * 4;
        const auto before = sim->wire.counters;
        bus->clear_transcript();
        awg->dump_data();
        Run r;
        for (const auto& t : bus->transcript()) r.wire.emplace_back(t.endpoint, t.bytes);
        for (const auto& [key, page] : memory().pages) r.memory[key] = page.words;
        r.busy_ns = sim->wire.counters.ep2_busy_ns - before.ep2_busy_ns;
        r.max_in_flight = sim->wire.counters.max_in_flight;
        r.outcome = awg->outcome.current();
        return r;
    }
};

TEST_F(Awg_In_Flight_Test, TheModuleReceivesTheTransfersOfASynchronousDownload) {
    const Run sync = download(1);
    const Run queued = download(0);  // the default depth
    ASSERT_TRUE(sync.outcome.ok()) << sync.outcome.message;
    ASSERT_TRUE(queued.outcome.ok()) << queued.outcome.message;
    EXPECT_EQ(sync.max_in_flight, 0u);
    EXPECT_GE(queued.max_in_flight, 52u);  // at least 1 ms of the high-speed wire
    // Every transfer, EP1, control and EP2, the same and in the same order.
    ASSERT_EQ(queued.wire.size(), sync.wire.size());
    EXPECT_TRUE(queued.wire == sync.wire);
    EXPECT_EQ(queued.memory.size(), 6u);  // 3 RAMs, 2 uPages
    EXPECT_TRUE(queued.memory == sync.memory);
    // 97 transfers of 1023 bytes a uPage: 2 microframes each when synchronous;
    // in flight the wire carries 13 packets a microframe, and the module's
    // buffers drain at 48 MB/s: close to 1023 B / 48 MB/s = 21.3 us each.
    const double transfers = 3.0 * 2 * (0x8000 / 340 + 1);
    EXPECT_NEAR(static_cast<double>(sync.busy_ns) / transfers, 250'000.0, 1.0);
    EXPECT_LT(static_cast<double>(queued.busy_ns) / transfers, 1.2 * 1023 / 48e6 * 1e9);
}

TEST_F(Awg_In_Flight_Test, AFailureInTheMiddleCountsOnlyWhatWentThrough) {
    for (std::size_t depth : {std::size_t{1}, std::size_t{0}}) {
        SCOPED_TRACE(depth);
        TearDown();
        SetUp();
        open(awg_model(0x1000, false), 0x1000);
        awg->usb.handle->set_queue_depth(depth);
        DOZ::WF& rec = *awg->wave.wf;
        rec.code = DOZ::RAMP;
        rec.data_length = 2 * 0x1000 * 4;
        sim->faults.count_endpoint = 0x02;
        sim->faults.fail_transfers = {sim->transfer_count + 30};
        awg->dump_data();
        const DOZ::Outcome o = awg->outcome.current();
        EXPECT_EQ(o.code, DOZ::Outcome_Code::transfer_failed);
        EXPECT_NE(o.message.find("failed after 30 of"), std::string::npos) << o.message;
        EXPECT_EQ(awg->usb.failures->bulk_sent, 30u);
        // Nothing after the failed transfer: the gate stops the stream.
        EXPECT_EQ(memory().packets, 30u);
    }
}

}  // namespace
}  // namespace kavex_test
