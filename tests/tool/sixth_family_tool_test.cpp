// The test-only family (KAVEX_TEST_FAMILY) through the tool, which has no
// line of its own for it: list, info, get and set, download with its
// options and its rule, the memory read back.
#include <gtest/gtest.h>

#include <fstream>

#include "common/temp_dir.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

#ifdef KAVEX_TEST_FAMILY

class Sixth_Family_Tool_Test : public Temp_Dir_Test {
protected:
    void SetUp() override {
        Temp_Dir_Test::SetUp();
        std::ofstream(dir / "bus.txt") << "module pid=0x7E57 cat=0 subcat=0 aux=0 sn=6 name=TST100 alias=TST\n";
    }
    Tool_Result kavex(const std::string& args) {
        return run_kavex(dir.path(), "--sim --sim-bus bus.txt --sim-state bus.state " + args);
    }
};

TEST_F(Sixth_Family_Tool_Test, EveryCommandDrivesItFromItsTable) {
    Tool_Result r = kavex("list");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0x7E57 6    TST100"), std::string::npos) << r.out;
    r = kavex("info 6");
    EXPECT_NE(r.out.find("Family      TST"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Memory      256 one-byte samples"), std::string::npos) << r.out;

    // Its options and their help come from its table; its rule is checked first.
    r = kavex("download --help");
    EXPECT_NE(r.out.find("TST modules (product id 0x7E57):\n  --shape NAME             ramp or square (default ramp)"),
              std::string::npos)
        << r.out;
    r = kavex("download 6 --period 100");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("kavex download: --period 100 is longer than the length 64", 0), 0u) << r.err;
    r = kavex("set 6 gain 16");
    EXPECT_EQ(r.err.rfind("kavex set: gain 16 is out of range: 0..15", 0), 0u) << r.err;
    r = kavex("set 6 gain 9");
    ASSERT_EQ(r.status, 0) << r.err;

    r = kavex("download 6 --shape square --level 100 --period 4 --length 8 --quiet");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("8 samples downloaded, running"), std::string::npos) << r.out;
    // What the module holds, read back and compared with the generator.
    r = kavex("plot 6 mem.svg --shape square --level 100 --period 4 --length 8 --csv mem.csv --quiet");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0 differ from the generator"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / "mem.csv").substr(0, 60),
              std::string("address,code,m1,m2,m3\n0,100,0,0,0\n1,100,0,0,0\n2,0,0,0,0\n3,0,0,0,0\n").substr(0, 60));
}

#endif

}  // namespace
