// The library's console traces reach the tool's stderr with --verbose only,
// and never its stdout.
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

// Runs the info command on the built-in simulated bus with and without --verbose and looks for
// lines of the library's bus search in both streams. The traces flag of a row says whether stderr
// must hold them; stdout must stay free of them in each row, also with --json.
class Tool_Console_Test : public Temp_Dir_Test {};

TEST_F(Tool_Console_Test, VerboseSendsTheSearchWalkToStderr) {
    struct {
        const char* args;
        bool traces;
    } cases[] = {
        {"--sim info 2", false},
        {"--sim --verbose info 2", true},
        {"--sim --json --verbose info 2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Tool_Result r = run_kavex(dir.path(), c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("Totally "), std::string::npos);
        EXPECT_EQ(r.out.find("Before Open USB device #"), std::string::npos);
        // Comparing two bools checks both directions: traces that are missing and traces that are
        // unwanted fail alike.
        EXPECT_EQ(r.err.find("Before Open USB device #0\n") != std::string::npos, c.traces) << r.err;
        EXPECT_EQ(r.err.find("Walk 0 device, VID:") != std::string::npos, c.traces) << r.err;
    }
}

}  // namespace
