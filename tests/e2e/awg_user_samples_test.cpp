// User samples through AWG_API on the simulated bus: the codes (from int16
// codes or reals) and markers land in the module memory exactly, laid out as
// the layout reference writes them; bad input loads nothing and says why.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <kavex/awg_api.h>
#include "e2e/awg_fixture.h"
#include "e2e/awg_layouts.h"
#include "families/awg/awg_clr.h"

namespace kavex_test {
namespace {

using DOZ::AWG::AWG_API;

// Each test opens a simulated module through AWG_API, loads samples, and then either reads the RAM
// back after a download or checks the reported outcome. The api member exists only between
// open_api and TearDown, so every test calls open_api first.
class Awg_User_Samples_Test : public Awg_Test {
protected:
    // The ASSERT here leaves only this helper, not the calling test. The delay is set to 0 so that
    // the sample count alone decides how many words the memory check expects.
    void open_api() {
        sim = &add_module(awg_config(SN));
        api = std::make_unique<AWG_API>();
        api->ini(static_cast<int32_t>(SN));
        ASSERT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
        api->set_delay(0);
    }
    // The API object goes before the base fixture takes down what it was opened on. Tests may also
    // call this midway to start again, since reset on an empty pointer does nothing.
    void TearDown() override {
        api.reset();
        Awg_Test::TearDown();
    }
    // Downloads, then compares every RAM word of the user page with the layout
    // reference filled with `codes` and `markers`.
    void expect_memory_holds(const std::vector<uint32_t>& codes, const std::vector<uint8_t>& markers) {
        // The page range queried below is the one this download used, so the download has to come
        // first.
        api->download();
        ASSERT_TRUE(api->get_outcome().ok()) << api->get_outcome().message;
        DOZ::AWG::AWG_CLR& n = *api->awg;
        const Awg_Layout layout = awg_layout(n.common.module_id);
        Awg_Wave wave;
        // Both lambdas hold references to the arguments and use at(), so a layout asking for a
        // sample past the end throws instead of comparing garbage. Marker k is bit k of the
        // sample's marker byte, and an empty marker list means that all marker bits are expected
        // to be 0.
        wave.code = [&](int, uint32_t a) { return codes.at(a); };
        wave.marker = [&](int k, uint32_t a) -> uint32_t { return markers.empty() ? 0u : (markers.at(a) >> k) & 1u; };
        const int start = api->get_user_page_start(), count = api->get_user_page_used_count();
        // Integer division: the sample count must be a multiple of the samples per word, or the
        // tail would go unchecked. With 4 samples a word, 64 codes give 16 words on each RAM.
        const uint32_t words = static_cast<uint32_t>(codes.size()) / awg_samples_per_word(layout);
        const uint32_t delay = static_cast<uint32_t>(n.asic.intnp_delay);
        const uint32_t width = static_cast<uint32_t>(n.asic.intnp_width);
        for (int r = 0; r < n.module.ram_number; ++r) {
            SCOPED_TRACE(testing::Message() << "RAM " << r);
            const auto got = read_back(r, 0, start, count);
            ASSERT_EQ(got.size(), words);
            const bool control = r == n.module.intnp_ram;
            for (uint32_t w = 0; w < words; ++w) {
                uint32_t want = awg_stream_word(awg_expected_word(layout, static_cast<uint32_t>(r), w, 0, wave));
                // One RAM also carries a control bit in a window of width words that starts delay
                // words before the end. With 16 words, a delay of 4 and a width of 2, it would be
                // words 12 and 13. Adding delay to w, instead of subtracting it from words, avoids
                // unsigned wrap when delay exceeds words. The bit is set after the conversion to
                // stream order, so intnp_bit counts in that order.
                if (control && w + delay >= words && w + delay < words + width) want |= 1u << n.module.intnp_bit;
                ASSERT_EQ(got[w], want) << "word " << w;
            }
        }
    }
    std::unique_ptr<AWG_API> api;
};

TEST_F(Awg_User_Samples_Test, Int16CodesAndMarkersPlayExactly) {
    open_api();
    // 64 codes over the whole range, every marker combination.
    std::vector<int16_t> samples;
    std::vector<uint32_t> codes;
    std::vector<uint8_t> markers;
    for (uint32_t i = 0; i < 64; ++i) {
        // Multiplying by 997 scatters the codes over all twelve bits, for example i = 5 gives 4985
        // % 4096 = 889. The last one is forced to 4095 because the formula would give 1371 there,
        // and the top code would go untested.
        const uint32_t c = i == 0 ? 0u : i == 63 ? 4095u : (i * 997u) % 4096u;
        samples.push_back(static_cast<int16_t>(c));
        codes.push_back(c);
        markers.push_back(static_cast<uint8_t>(i % 8));
    }
    ASSERT_TRUE(api->user_samples(samples, markers));
    // A successful load switches the record to code 256 and takes its data length from the sample
    // count.
    EXPECT_EQ(api->get_code(), 256);
    EXPECT_EQ(api->get_data_length(), 64u);
    expect_memory_holds(codes, markers);
}

TEST_F(Awg_User_Samples_Test, RealsMapToTwelveBitCodes) {
    open_api();
    // (x + 1) * 4095 / 2 rounded, halves away from zero, worked out by hand.
    const std::vector<std::pair<double, uint32_t>> table = {
        {-1.0, 0},     {1.0, 4095},    {0.0, 2048},   {0.5, 3071},  {-0.5, 1024},  {0.25, 2559},
        {-0.25, 1536}, {0.999, 4093},  {-0.999, 2},   {0.1, 2252},  {-0.1, 1843},  {0.75, 3583},
        {-0.75, 512},  {0.9, 3890},    {-0.9, 205},   {-1.0 + 2.0 / 4095.0, 1},
    };
    std::vector<double> values;
    std::vector<uint32_t> codes;
    for (const auto& [x, c] : table) {
        values.push_back(x);
        codes.push_back(c);
    }
    ASSERT_TRUE(api->user_samples(values));
    expect_memory_holds(codes, {});

    // float32 gives the same codes for the values it holds exactly.
    TearDown();
    // A fresh bus and module, so the float codes cannot pass on memory left by the double run.
    SetUp();
    open_api();
    // These are all multiples of 0.25, which binary floating point holds without rounding. A value
    // such as 0.1 would differ slightly between float and double.
    const std::vector<float> f = {-1.0f, 1.0f, 0.0f, 0.5f, -0.5f, 0.25f, -0.25f, 0.75f,
                                  -0.75f, 1.0f, -1.0f, 0.0f, 0.5f, 0.5f, -0.5f, -0.5f};
    const std::vector<uint32_t> fc = {0, 4095, 2048, 3071, 1024, 2559, 1536, 3583,
                                      512, 4095, 0, 2048, 3071, 3071, 1024, 1024};
    ASSERT_TRUE(api->user_samples(std::span<const float>(f)));
    expect_memory_holds(fc, {});
}

TEST_F(Awg_User_Samples_Test, BadSamplesLoadNothingAndSayWhy) {
    open_api();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const uint64_t capacity = api->user_sample_capacity();
    // 16 uPages of 0xFFF0 words, 4 samples a word.
    ASSERT_EQ(capacity, 16u * 0xFFF0u * 4u);
    // Each case carries its own call, so spans, codes, reals and marker lists share one table. The
    // message is matched as a part of the full text, and delay comes last so that most entries can
    // omit it.
    struct Case {
        const char* what;
        std::function<bool(AWG_API&)> load;
        const char* message;
        uint32_t delay = 0;
    };
    const std::vector<Case> cases = {
        {"no codes", [](AWG_API& a) { return a.user_samples(std::span<const int16_t>()); }, "no samples"},
        {"no reals", [](AWG_API& a) { return a.user_samples(std::span<const double>()); }, "no samples"},
        {"code 4096", [](AWG_API& a) { return a.user_samples(std::vector<int16_t>{0, 4096}); },
         "sample 1 is 4096, outside the codes 0..4095"},
        {"code -1", [](AWG_API& a) { return a.user_samples(std::vector<int16_t>{-1}); },
         "sample 0 is -1, outside the codes 0..4095"},
        {"NaN", [nan](AWG_API& a) { return a.user_samples(std::vector<double>{0.0, 0.5, nan}); },
         "sample 2 is not a number"},
        {"1.5", [](AWG_API& a) { return a.user_samples(std::vector<double>{1.5}); }, "sample 0 is 1.5, outside -1..1"},
        {"-inf", [inf](AWG_API& a) { return a.user_samples(std::vector<double>{-inf}); },
         "sample 0 is -inf, outside -1..1"},
        {"markers short",
         [](AWG_API& a) { return a.user_samples(std::vector<int16_t>{1, 2, 3}, std::vector<uint8_t>{1, 2}); },
         "2 marker values for 3 samples"},
        {"marker 8", [](AWG_API& a) { return a.user_samples(std::vector<int16_t>{1, 2}, std::vector<uint8_t>{0, 8}); },
         "marker value 8 of sample 1 sets bits beyond markers 1..3 (0..7)"},
        {"one too many",
         [capacity](AWG_API& a) { return a.user_samples(std::vector<int16_t>(capacity + 1, 5)); },
         "4193281 samples after a delay of 0 exceed the memory of module 9 (4193280 samples: 16 uPages of 65520 "
         "words)"},
        {"delay pushes past the end", [](AWG_API& a) { return a.user_samples(std::vector<int16_t>(5, 5)); },
         "5 samples after a delay of 4193276 exceed the memory", static_cast<uint32_t>(capacity) - 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Known values are put back before each bad load, so a load that changed the record before
        // failing would show up in the two checks at the end of the loop.
        api->set_code(1);
        api->set_data_length(1024);
        api->set_delay(c.delay);
        EXPECT_FALSE(c.load(*api));
        const DOZ::Outcome o = api->get_outcome();
        EXPECT_EQ(o.code, DOZ::Outcome_Code::bad_argument);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(o.message.rfind("user samples: ", 0), 0u) << o.message;
        EXPECT_NE(o.message.find(c.message), std::string::npos) << o.message;
        EXPECT_NE(o.message.find("; nothing loaded"), std::string::npos) << o.message;
        EXPECT_EQ(api->get_code(), 1);  // the record is untouched
        EXPECT_EQ(api->get_data_length(), 1024u);
    }
    // Exactly the capacity loads.
    api->set_delay(0);
    EXPECT_TRUE(api->user_samples(std::vector<int16_t>(capacity, 7)));
    EXPECT_EQ(api->get_data_length(), capacity);
}

}  // namespace
}  // namespace kavex_test

namespace kavex_test {
namespace {

// The observer set through the API object sees the download of its module,
// and is gone once removed.
TEST_F(Awg_User_Samples_Test, TheApiObjectsProgressObserver) {
    open_api();
    std::vector<DOZ::Progress_Report> seen;
    // The observer holds a reference to the local vector. It is removed before the test returns,
    // because TearDown releases the API object only after the vector is gone.
    api->set_progress_observer([&seen](const DOZ::Progress_Report& r) { seen.push_back(r); });
    ASSERT_TRUE(api->user_samples(std::vector<int16_t>(64, 100)));
    api->download();
    // front() and back() on an empty vector are undefined, so this has to stop the test.
    ASSERT_FALSE(seen.empty());
    // 64 samples on the AWG620: 16 words on each of its 3 RAMs, 3 bytes a word.
    EXPECT_EQ(seen.front().phase, DOZ::Progress_Phase::prelude);
    EXPECT_EQ(seen.back().phase, DOZ::Progress_Phase::done);
    EXPECT_EQ(seen.back().bytes_total, 3u * 16u * 3u);
    EXPECT_EQ(seen.back().bytes_done, 3u * 16u * 3u);
    const std::size_t n = seen.size();
    api->set_progress_observer(nullptr);
    // The loaded samples remain in place, so this is a second real download that must add no
    // report.
    api->download();
    EXPECT_EQ(seen.size(), n);
}

}  // namespace
}  // namespace kavex_test
