// An allocation the system refuses ends the tool with one line and status 1,
// never an abort.
#include <gtest/gtest.h>

#include <string>

#include "common/temp_dir.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

class Out_Of_Memory_Test : public Temp_Dir_Test {};

TEST_F(Out_Of_Memory_Test, ARefusedAllocationIsOneLineAndStatusOne) {
    if (address_sanitizer()) GTEST_SKIP() << "the address space cannot be limited under AddressSanitizer";
    // The generator's 16 M samples need more than 64 MB; the tool itself maps
    // about 30 MB. Where the allocation fails depends on the machine, so
    // several limits are tried: each run ends cleanly (or does not start: the
    // loader cannot map the libraries), and one of them runs out of memory.
    int out_of_memory = 0;
    for (const uint64_t mb : {36, 44, 52, 60, 68}) {
        SCOPED_TRACE(mb);
        const Tool_Result r = run_kavex_limited(
            dir.path(), {"--sim", "--quiet", "plot", "p.png", "--style", "sine", "--length", "16777216"}, mb << 20);
        ASSERT_EQ(r.signal, 0) << r.err;
        if (r.status == 0) continue;
        if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) continue;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kavex: out of memory\n");
        ++out_of_memory;
    }
    EXPECT_GT(out_of_memory, 0);
}

}  // namespace
