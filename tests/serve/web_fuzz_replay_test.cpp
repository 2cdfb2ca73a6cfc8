// Replays the web panel's fuzz inputs kept in the tree (fuzz/seeds/web/ and
// fuzz/regressions/web/) through the entry point the fuzzer calls, as
// test_fuzz does for the other targets (this one is over the tool's code).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "harness/harness.h"

namespace {

namespace fs = std::filesystem;

TEST(Web_Fuzz_Replay, SeedsAndRegressionsRunThroughTheEntryPoint) {
    const fs::path fuzz = fs::path(KAVEX_SOURCE_DIR) / "fuzz";
    ASSERT_EQ(kavex_fuzz::targets().size(), 1u);
    const kavex_fuzz::Target& t = kavex_fuzz::targets()[0];
    std::vector<fs::path> inputs;
    for (const char* kind : {"seeds", "regressions"})
        if (fs::is_directory(fuzz / kind / t.name))
            for (const auto& e : fs::directory_iterator(fuzz / kind / t.name))
                if (e.is_regular_file()) inputs.push_back(e.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_GE(inputs.size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(fuzz / "dicts" / (std::string(t.name) + ".dict")));
    for (const fs::path& p : inputs) {
        SCOPED_TRACE(p.string());
        std::ifstream in(p, std::ios::binary);
        const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(t.entry(b.data(), b.size()), 0);
    }
    EXPECT_EQ(t.entry(nullptr, 0), 0);
}

}  // namespace
