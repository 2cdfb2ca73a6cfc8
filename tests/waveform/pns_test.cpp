// PN level generator: register sequence, edge levels, periods of the default masks.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "waveform/zark_pns.h"

using DOZ::ZARK_pns;

namespace {

ZARK_pns order3(double ck, double tr, double tf) {
    ZARK_pns g;
    g.ini(3, ck, 1.0, -1.0, tr, tf, 0, 1);
    return g;
}

}  // namespace

TEST(ZARK_pns_Test, Order3RegisterRunsThroughAllStatesAndOutputsTheLowBit) {
    ZARK_pns g = order3(1.0, 0.1, 0.1);
    EXPECT_EQ(g.seed, 0x5u);
    const std::vector<uint32_t> regs = {4, 6, 7, 3, 5, 2, 1};
    const std::vector<int> bits = {0, 0, 1, 1, 1, 0, 1};
    for (size_t k = 0; k < regs.size(); ++k) {
        g.value(static_cast<double>(k + 1) + 0.5);  // exactly one more step
        EXPECT_EQ(g.r, regs[k]) << "step " << k + 1;
        EXPECT_EQ(g.b, bits[k]) << "step " << k + 1;
    }
}

TEST(ZARK_pns_Test, SamplesJustAfterAChangeShowTheStartOfTheEdge) {
    ZARK_pns g = order3(1.0, 0.1, 0.1);
    const double expect[] = {1.0, 0.98, -1.0, -0.98, 1.0, 1.0, 0.98, -0.98, 0.98, -1.0};
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(g.value(i + 0.001), expect[i], 1e-12) << "i=" << i;
}

TEST(ZARK_pns_Test, SlowEdgesSpanSeveralSamples) {
    ZARK_pns g = order3(4.0, 2.0, 2.0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g.value(i + 0.001), 1.0);
    EXPECT_NEAR(g.value(4.001), 0.999, 1e-12);
    EXPECT_TRUE(g.transition);
    EXPECT_NEAR(g.value(5.001), -0.001, 1e-12);
    EXPECT_EQ(g.value(6.001), -1.0);
}

TEST(ZARK_pns_Test, DefaultMasksGiveTheStatedPeriods) {
    struct Case {
        int order;
        uint64_t period;
    };
    const Case cases[] = {{3, 7},       {5, 31},      {7, 127},      {9, 511},      {11, 1533},
                          {13, 8191},   {15, 32767},  {17, 131071},  {19, 524287},  {21, 2097151},
                          {23, 8388607}};
    for (const Case& c : cases) {
        ZARK_pns g;
        g.ini(c.order, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 1);
        uint64_t n = 0;
        do {
            g.step(g.feedback());
            ++n;
        } while (g.r != 1 && n <= c.period);
        EXPECT_EQ(n, c.period) << "order " << c.order;
    }
}

TEST(ZARK_pns_Test, OneCallTakesAtMostAThousandSteps) {
    ZARK_pns g;
    g.ini(7, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 1);
    g.value(5000.5);
    EXPECT_EQ(g.time, 1000.0);
    g.value(5000.5);
    EXPECT_EQ(g.time, 2000.0);
}

TEST(ZARK_pns_Test, UninitialisedGeneratorAndOutOfRangeOrders) {
    ZARK_pns fresh;
    EXPECT_EQ(fresh.value(3.5), 0.0);
    EXPECT_EQ(fresh.r, 0x1FFFu);
    // Orders outside 1..31 are pinned so that no shift leaves the word.
    for (int order : {0, -5, 32, 1000}) {
        ZARK_pns g;
        g.ini(order, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 1);
        EXPECT_GE(g.order, 1);
        EXPECT_LE(g.order, 31);
        for (int i = 0; i < 50; ++i) g.value(i + 0.5);
    }
}

// The feedback bit is the parity of (tap-mask bit order-1-i AND register bit
// i) over i < order, for every order and any mask and register, also when the
// mask or the order changes between steps.
TEST(ZARK_pns_Test, FeedbackIsTheParityOfTheMirroredTaps) {
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    DOZ::ZARK_pns g;
    for (int32_t order = 1; order <= 31; ++order)
        for (int k = 0; k < 50; ++k) {
            g.order = order;
            g.seed = next();
            g.r = next() & ((1u << order) - 1u);
            uint32_t want = 0;
            for (int32_t i = 0; i < order; ++i) want ^= ((g.seed >> (order - 1 - i)) & 1u) & ((g.r >> i) & 1u);
            ASSERT_EQ(g.feedback(), want) << "order " << order << " seed " << g.seed << " r " << g.r;
        }
}

// Run::value_unbranched (the PN words' fast path) gives the values and leaves
// the state of value(), call after call: edges shorter and longer than a period,
// rise and fall of different lengths, no edge at all, times forward, backward
// (before the last step: the edge's line before its start) and far ahead (the
// step cap), a period of 0, and a generator never started.
TEST(ZARK_pns_Test, UnbranchedRunMatchesValueCallForCall) {
    struct Case {
        int order;
        double ck, v_high, v_low, tr, tf;
    };
    const Case cases[] = {{3, 1.0, 1.01, 0.0, 0.1, 0.1},  {5, 4.0, 1.0, -1.0, 0.8, 3.0}, {7, 2.5, 0.7, -0.2, 9.0, 0.3},
                          {11, 1.0, 1.0, 0.0, 0.0, 0.0},  {13, 3.0, 2.0, 1.0, 3.0, 3.0}, {9, 0.0, 1.0, -1.0, 0.5, 0.5}};
    uint32_t x = 777;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    for (const Case& c : cases)
        for (bool started : {true, false}) {
            ZARK_pns a, b;
            if (started)
                for (ZARK_pns* g : {&a, &b}) g->ini(c.order, c.ck, c.v_high, c.v_low, c.tr, c.tf, 0, 1);
            double t = 0.0;
            for (int k = 0; k < 3000; ++k) {
                const uint32_t r = next() >> 24;
                t = r < 200 ? t + 0.25 * (r % 9) : r < 240 ? t - 0.5 * (r % 5) : t + 1500.0;
                const double va = a.value(t);
                ZARK_pns::Run run(b);
                const double vb = run.value_unbranched(t);
                run.store(b);
                ASSERT_EQ(std::bit_cast<uint64_t>(va), std::bit_cast<uint64_t>(vb))
                    << "order " << c.order << " call " << k << " t " << t << ": " << va << " vs " << vb;
                ASSERT_TRUE(a.r == b.r && a.time == b.time && a.b == b.b && a.b_prev == b.b_prev &&
                            a.transition == b.transition)
                    << "order " << c.order << " call " << k;
            }
        }
}
