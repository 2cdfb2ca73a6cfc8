// Named style options set exactly the record slot the style table gives
// them: real parameters fill para_d in their order, the others para_u in
// theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/tool_run.h"
#include "waveform_options.h"

using namespace kavex_test;

namespace {

// Checks how waveform options become parameter slots, first on the option functions directly and
// then through whole plot runs. The direct tests feed arguments to take_waveform_option, call
// resolve_waveform once they are all taken, and then read the Waveform_Options record. SLOTS holds
// the expected placement, and its row count is held against what style_params offers, so a new
// named option needs a row there. The plot tests compare the highest code in the CSV, which shows
// that the slots reach the generated samples.
struct Slot {
    const char* style;
    // Written without the leading dashes, which the test adds.
    const char* option;
    char kind;  // 'u' or 'd'
    // Counted separately for each kind: the amp of pulse is 'd' 0 although four 'u' parameters are
    // listed before it.
    uint32_t index;
};

// The placement of every named parameter, written out from the style table.
const Slot SLOTS[] = {
    {"constant", "value", 'u', 0},
    {"sine", "freq", 'd', 0},
    {"sin_ab", "div-a", 'u', 0},          {"sin_ab", "div-b", 'u', 1},
    {"sin_ab_phased", "div-a", 'u', 0},   {"sin_ab_phased", "div-b", 'u', 1},
    {"sin_ab_phased", "ini-phase", 'd', 0},
    {"two_tone", "div-a", 'u', 0},        {"two_tone", "div-b", 'u', 1},
    {"two_tone", "div-c", 'u', 2},        {"two_tone", "div-d", 'u', 3},
    {"chirp_pch", "fstart", 'd', 0},      {"chirp_pch", "fstop", 'd', 1},
    {"chirp_pch", "t1", 'u', 0},          {"chirp_pch", "t2", 'u', 1},
    {"chirp_pct", "fstart", 'd', 0},      {"chirp_pct", "fstop", 'd', 1},
    {"chirp_pct", "t1", 'u', 0},          {"chirp_pct", "t2", 'u', 1},
    {"pns", "order", 'u', 0},             {"pns", "seed", 'u', 1},
    {"pns", "tr-fraction-of-to", 'd', 0}, {"pns", "tf-fraction-of-to", 'd', 1},
    {"pns", "to", 'u', 2},                {"pns", "amp", 'd', 2},
    {"pulse", "tini", 'u', 0},            {"pulse", "tr", 'u', 1},
    {"pulse", "tw", 'u', 2},              {"pulse", "tf", 'u', 3},
    {"pulse", "amp", 'd', 0},
    {"ramp", "div-a", 'u', 0},            {"ramp", "div-b", 'u', 1},
    {"sinc", "amp", 'd', 0},              {"sinc", "offset", 'd', 1},
    {"sinc", "x-scaling-factor", 'd', 2},
};

TEST(Style_Options_Test, EveryNamedOptionSetsItsStyleTableSlot) {
    for (const Slot& s : SLOTS) {
        SCOPED_TRACE(std::string(s.style) + " --" + s.option);
        // A value every parameter of its kind takes.
        const std::vector<std::string> args = {"--style", s.style, std::string("--") + s.option,
                                               s.kind == 'u' ? "3" : "0.25"};
        kavex_tool::Waveform_Options w;
        std::string error;
        // Asserted, because resolving a record after a refused argument would say nothing about
        // the slot.
        for (std::size_t i = 0; i < args.size(); ++i) ASSERT_EQ(kavex_tool::take_waveform_option(args, i, w, error), 1);
        ASSERT_TRUE(kavex_tool::resolve_waveform(w, error)) << error;
        if (s.kind == 'u') {
            // The maps hold just the slots that were set, so an empty one here and a single entry
            // in the other prove that no neighbouring slot was touched.
            EXPECT_TRUE(w.para_d.empty());
            ASSERT_EQ(w.para_u.size(), 1u);
            EXPECT_EQ(w.para_u.begin()->first, s.index);
            EXPECT_EQ(w.para_u.begin()->second, 3u);
        } else {
            EXPECT_TRUE(w.para_u.empty());
            ASSERT_EQ(w.para_d.size(), 1u);
            EXPECT_EQ(w.para_d.begin()->first, s.index);
            // 0.25 is exact in binary, so plain equality holds.
            EXPECT_EQ(w.para_d.begin()->second, 0.25);
        }
    }
    // Every named option the tool offers is in the table above.
    std::size_t offered = 0;
    // The loop above proves the rows one by one, and this sum catches an option that has no row.
    // It covers the codes 0..511, so a style with a higher code would go uncounted.
    for (uint32_t code = 0; code < 512; ++code) offered += kavex_tool::style_params(code).size();
    EXPECT_EQ(offered, std::size(SLOTS));
}

// No --style is given, and --freq still lands in para_d slot 0; without --length the length is
// 1024. A leading zero does not mean octal: 0100 is 100, not 64, while 0x100 is 256.
TEST(Style_Options_Test, NumbersAreDecimalOrHexAndFrequenciesTakeSiPrefixes) {
    struct {
        std::vector<std::string> args;
        double freq;
        uint32_t length;
    } cases[] = {
        {{"--freq", "2.5M"}, 2.5e6, 1024},
        {{"--freq", "1MHz"}, 1e6, 1024},
        {{"--freq", "10k"}, 1e4, 1024},
        {{"--freq", "1e6", "--length", "0100"}, 1e6, 100},
        {{"--freq", "1e6", "--length", "0x100"}, 1e6, 256},
    };
    for (const auto& c : cases) {
        kavex_tool::Waveform_Options w;
        std::string error;
        for (std::size_t i = 0; i < c.args.size(); ++i) ASSERT_EQ(kavex_tool::take_waveform_option(c.args, i, w, error), 1);
        ASSERT_TRUE(kavex_tool::resolve_waveform(w, error)) << error;
        // The frequencies are whole numbers that a double holds exactly, so scaling by the prefix
        // must not leave a rounding error.
        EXPECT_EQ(w.para_d.at(0), c.freq);
        EXPECT_EQ(w.length, c.length);
    }
}

class Style_Plot_Test : public Temp_Dir_Test {
protected:
    // The largest code in a plot's CSV.
    uint32_t peak(const std::string& waveform) {
        const Tool_Result r = run_kavex(dir.path(), "plot p.png --csv p.csv " + waveform);
        // EXPECT and not ASSERT, since a gtest ASSERT needs a function that returns void. Reading
        // goes on after a failed run, but the test is already marked as failed.
        EXPECT_EQ(r.status, 0) << r.err;
        std::istringstream in(read_file(dir / "p.csv"));
        std::string line;
        std::getline(in, line);  // header
        uint32_t top = 0;
        while (std::getline(in, line)) {
            const std::size_t comma = line.find(',');
            // The text runs to the end of the row and std::stoul stops at the next comma:
            // "0,2748,0,0,0" gives 2748. Base 0 also takes a 0x prefix.
            top = std::max<uint32_t>(top, static_cast<uint32_t>(std::stoul(line.substr(comma + 1), nullptr, 0)));
        }
        return top;
    }
};

TEST_F(Style_Plot_Test, ANamedOptionPlaysAsItsIndexedSlot) {
    // tini is left out of both runs, so its slot, 'u' 0, has the same default in each.
    const uint32_t named = peak("--style pulse --amp 0.3 --tr 10 --tw 100 --tf 10");
    EXPECT_EQ(named, peak("--style pulse --d 0=0.3 --u 1=10 --u 2=100 --u 3=10"));
    // Equal peaks alone would also pass if both runs ignored the amplitude.
    EXPECT_LT(named, 0xFFFu);  // not full scale
}

TEST_F(Style_Plot_Test, NToneGivenItsTonesIsNoFlatLine) {
    // One full-scale tone: its peak is near the top code.
    EXPECT_GT(peak("--style n_tone --tone 10M,0,0 --length 1000"), 0xF00u);
}

}  // namespace
