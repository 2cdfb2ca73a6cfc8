// The progress observer of a download: phases in order, RAM passes, the uPage
// being filled and the data bytes, beside the unchanged progress values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/awg_fixture.h"

namespace kavex_test {
namespace {

using DOZ::Progress_Phase;
using DOZ::Progress_Report;

struct Observer_Case {
    const char* what;
    uint32_t id;
    bool fpga;
    uint8_t channel;
    uint32_t data_length, upage_size;
    // Worked out by hand from the model's geometry (see awg_download_test).
    uint32_t W, passes, blocks_per_pass;
    std::vector<int> upage_at_pass_end;
    std::vector<uint32_t> progress;
};

// The progress at each move of the clock, then the one it ends with.
const std::vector<uint32_t> P3 = {0, 50, 0, 30, 60, 90, 91, 100};
const std::vector<uint32_t> P626 = {0, 50, 0, 15, 30, 45, 60, 91, 100};
const std::vector<uint32_t> P12 = {0, 50, 0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 91, 100};

std::vector<Observer_Case> cases() {
    return {
        {"generic, 3 RAMs", 1, false, 0, 0x1000, 0xFFF0, 0x400, 3, 1, {0, 0, 0}, P3},
        // 0x8000 samples / 4 = 0x2000 words: two blocks of 4096 words per pass.
        {"AWG620 two blocks", 0x1000, false, 0, 0x8000, 0xFFF0, 0x2000, 3, 2, {0, 0, 0}, P3},
        {"AWG626 channel A, 4 of 6 RAMs", 0x1700, true, 0, 0x800, 0xFFF0, 0x200, 4, 1, {0, 0, 0, 0}, P626},
        // 0x104 words on uPages of 0x80 from uPage 8: each pass ends filling uPage 10.
        {"AWG680, 6 RAMs x 2 halves", 0x1800, true, 0, 0x1000, 0x80, 0x104, 12, 1,
         std::vector<int>(12, 10), P12},
    };
}

class Awg_Progress_Observer_Test : public Awg_Test {};

TEST_F(Awg_Progress_Observer_Test, PhasesPassesUpagesAndBytesOfEachLayout) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        open(awg_model(c.id, c.fpga), c.upage_size);
        auto& a = *awg;
        a.wave.wf->code = DOZ::RAMP;
        a.wave.wf->data_length = c.data_length;
        a.wave.wf->delay = c.id == 0x1800 ? 0x30 : 0;
        a.channel_select = c.channel;

        std::vector<Progress_Report> seen;
        a.progress_observer = [&seen](const Progress_Report& r) { seen.push_back(r); };
        follow_progress();
        a.parser("!download");
        ASSERT_TRUE(a.outcome.current().ok()) << a.outcome.current().message;
        // The percent values are those of a download without an observer.
        EXPECT_EQ(progress_trail(), c.progress);

        const uint64_t total = uint64_t{c.passes} * c.W * 3;
        // Expected sequence: prelude, pages, then per pass its data blocks and
        // one wait, then finale and done.
        std::vector<Progress_Phase> want = {Progress_Phase::prelude, Progress_Phase::pages};
        for (uint32_t p = 0; p < c.passes; ++p) {
            for (uint32_t b = 0; b < c.blocks_per_pass; ++b) want.push_back(Progress_Phase::data);
            want.push_back(Progress_Phase::waiting);
        }
        want.push_back(Progress_Phase::finale);
        want.push_back(Progress_Phase::done);
        std::vector<Progress_Phase> got;
        for (const auto& r : seen) got.push_back(r.phase);
        ASSERT_EQ(got, want);

        uint64_t last = 0;
        std::vector<int> pass_end_upages;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const Progress_Report& r = seen[i];
            EXPECT_EQ(r.bytes_total, total);
            EXPECT_EQ(r.passes, c.passes);
            EXPECT_GE(r.bytes_done, last);
            last = r.bytes_done;
            if (r.phase == Progress_Phase::waiting) {
                // A pass is complete when its wait begins.
                EXPECT_EQ(r.bytes_done, uint64_t{r.pass} * c.W * 3);
                pass_end_upages.push_back(r.upage);
            }
        }
        EXPECT_EQ(seen.back().bytes_done, total);
        EXPECT_EQ(seen.back().pass, c.passes);
        EXPECT_EQ(pass_end_upages, c.upage_at_pass_end);
    }
}

TEST_F(Awg_Progress_Observer_Test, OutOfPagesEndsWithDoneAndNoData) {
    open(awg_model(1, false));
    auto& a = *awg;
    a.wave.wf->code = DOZ::RAMP;
    a.wave.wf->data_length = 0x4000000;  // far more uPages than the model has
    std::vector<Progress_Phase> got;
    a.progress_observer = [&got](const Progress_Report& r) { got.push_back(r.phase); };
    a.parser("!download");
    EXPECT_EQ(a.outcome.current().code, DOZ::Outcome_Code::out_of_pages);
    EXPECT_EQ(got, (std::vector<Progress_Phase>{Progress_Phase::prelude, Progress_Phase::pages, Progress_Phase::done}));
}

TEST_F(Awg_Progress_Observer_Test, PhaseNames) {
    const std::pair<Progress_Phase, const char*> names[] = {
        {Progress_Phase::prelude, "prelude"}, {Progress_Phase::pages, "pages"},   {Progress_Phase::data, "data"},
        {Progress_Phase::waiting, "waiting"}, {Progress_Phase::finale, "finale"}, {Progress_Phase::done, "done"}};
    for (const auto& [p, n] : names) EXPECT_STREQ(DOZ::phase_name(p), n);
}

}  // namespace
}  // namespace kavex_test
