// A named style option plays as the record slot the style table gives it
// (the plot's codes), and n_tone plays the tones it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "common/temp_dir.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

class Style_Plot_Test : public Temp_Dir_Test {
protected:
    // The largest code in a plot's CSV.
    uint32_t peak(const std::string& waveform) {
        const Tool_Result r = run_kavex(dir.path(), "plot p.png --csv p.csv " + waveform);
        EXPECT_EQ(r.status, 0) << r.err;
        std::istringstream in(read_file(dir / "p.csv"));
        std::string line;
        std::getline(in, line);  // header
        uint32_t top = 0;
        while (std::getline(in, line)) {
            const std::size_t comma = line.find(',');
            top = std::max<uint32_t>(top, static_cast<uint32_t>(std::stoul(line.substr(comma + 1), nullptr, 0)));
        }
        return top;
    }
};

TEST_F(Style_Plot_Test, ANamedOptionPlaysAsItsIndexedSlot) {
    const uint32_t named = peak("--style pulse --amp 0.3 --tr 10 --tw 100 --tf 10");
    EXPECT_EQ(named, peak("--style pulse --d 0=0.3 --u 1=10 --u 2=100 --u 3=10"));
    EXPECT_LT(named, 0xFFFu);  // not full scale
}

TEST_F(Style_Plot_Test, NToneGivenItsTonesIsNoFlatLine) {
    // One full-scale tone: its peak is near the top code.
    EXPECT_GT(peak("--style n_tone --tone 10M,0,0 --length 1000"), 0xF00u);
}

}  // namespace
