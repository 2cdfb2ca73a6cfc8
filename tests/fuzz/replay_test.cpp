// Replays the fuzz inputs kept in the tree (fuzz/seeds/<target>/ and the
// findings that were real faults, fuzz/regressions/<target>/) through the
// same entry points the fuzzers call, with the ordinary compiler. A broken
// promise aborts the test; a fault the sanitizer build sees fails it there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace kavex_fuzz {
// Test names and messages show the target's name.
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }
}  // namespace kavex_fuzz

namespace {

namespace fs = std::filesystem;

const fs::path FUZZ_DIR = fs::path(KAVEX_SOURCE_DIR) / "fuzz";

std::vector<fs::path> inputs(const fs::path& dir) {
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Fuzz_Replay : public ::testing::TestWithParam<kavex_fuzz::Target> {};

TEST_P(Fuzz_Replay, SeedsAndRegressionsRunThroughTheEntryPoint) {
    const kavex_fuzz::Target& t = GetParam();
    const auto seeds = inputs(FUZZ_DIR / "seeds" / t.name);
    // Every target starts from hand-made seeds and has its dictionary.
    ASSERT_GE(seeds.size(), 2u) << t.name;
    EXPECT_TRUE(fs::is_regular_file(FUZZ_DIR / "dicts" / (std::string(t.name) + ".dict"))) << t.name;
    auto all = seeds;
    const auto kept = inputs(FUZZ_DIR / "regressions" / t.name);
    all.insert(all.end(), kept.begin(), kept.end());
    for (const fs::path& p : all) {
        SCOPED_TRACE(p.string());
        const std::vector<uint8_t> b = bytes_of(p);
        EXPECT_EQ(t.entry(b.data(), b.size()), 0);
    }
    // The empty input too.
    EXPECT_EQ(t.entry(nullptr, 0), 0);
}

// The harness's targets are the ones scripts/fuzz and the fuzz build list.
TEST(Fuzz_Targets, TheListFileNamesEveryEntryPointInOrder) {
    std::ifstream in(FUZZ_DIR / "targets.txt");
    std::vector<std::string> listed;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') listed.push_back(line.substr(0, line.find(' ')));
    std::vector<std::string> harness;
    for (const auto& t : kavex_fuzz::targets()) harness.push_back(t.name);
    // Then the targets of the web harness (replayed by test_serve).
#define KAVEX_FUZZ_NAME(name) harness.push_back(#name);
    KAVEX_FUZZ_PUBLIC_TARGETS(KAVEX_FUZZ_NAME)
#undef KAVEX_FUZZ_NAME
    EXPECT_EQ(listed, harness);
}

INSTANTIATE_TEST_SUITE_P(Targets, Fuzz_Replay, ::testing::ValuesIn(kavex_fuzz::targets()),
                         [](const ::testing::TestParamInfo<kavex_fuzz::Target>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
