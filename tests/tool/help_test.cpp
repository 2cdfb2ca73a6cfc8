// The help: each command's own text with its examples, the styles explained
// from the settings table, and the manual page made from the same texts,
// a section per command, as the build leaves it beside the tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/tool_run.h"

using namespace kavex_test;

namespace {

class Help_Test : public Temp_Dir_Test {
protected:
    Tool_Result kavex(const std::string& args) { return run_kavex(dir.path(), args); }
    // The command names kavex --help lists.
    std::vector<std::string> command_names() {
        const std::string help = kavex("--help").out;
        std::istringstream in(help.substr(help.find("\nCommands:\n") + 11));
        std::vector<std::string> names;
        for (std::string line; std::getline(in, line);) names.push_back(line.substr(2, line.find(' ', 2) - 2));
        return names;
    }
};

TEST_F(Help_Test, EveryCommandHasItsOwnHelpAndSectionOfTheManPage) {
    const std::vector<std::string> names = command_names();
    ASSERT_GE(names.size(), 17u);
    const Tool_Result man = kavex("help --man");
    ASSERT_EQ(man.status, 0) << man.err;
    EXPECT_EQ(man.out.rfind(".TH kavex 1 ", 0), 0u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Tool_Result h = kavex("help " + name);
        EXPECT_EQ(h.status, 0);
        EXPECT_EQ(h.out.rfind("Usage: kavex ", 0), 0u) << h.out;
        EXPECT_EQ(kavex(name + " --help").out, h.out);
        // Its section, and its own page.
        EXPECT_NE(man.out.find(".SS \"kavex " + name + "\"\n"), std::string::npos);
        const Tool_Result page = kavex("help --man " + name);
        EXPECT_EQ(page.out.rfind(".TH kavex-" + name + " 1 ", 0), 0u) << page.out.substr(0, 80);
        EXPECT_NE(h.out.find("Example"), std::string::npos) << h.out;
    }
    EXPECT_EQ(kavex("help --man frobnicate").status, 2);
    // The page the build leaves beside the tool (the README's man command) is this one.
    EXPECT_EQ(read_file(std::filesystem::path(KAVEX_BINARY_DIR) / "tools" / "kavex" / "kavex.1"), man.out);
}

// The page renders without a warning, and each help keeps its lines: an
// example line stays a line of its own.
TEST_F(Help_Test, TheManPageRendersWithTheHelpsLayout) {
    if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff";
    write_file(dir / "kavex.1", kavex("help --man").out);
    const std::string d = dir.path().string();
    ASSERT_EQ(std::system(("cd '" + d + "' && groff -man -Tutf8 -ww kavex.1 2>warnings.txt >page.txt").c_str()), 0);
    EXPECT_EQ(read_file(dir / "warnings.txt"), "");
    const std::string page = read_file(dir / "page.txt");
    for (const char* line : {"\n         kavex --sim plot 1 sine.svg --style sine --length 0x4000 --csv sine.csv\n",
                             "\n         source <(kavex completion bash)\n",
                             "\n         kavex boot 20 --firmware-dir /usr/share/kavex/firmware\n",
                             "\n         kavex --sim serve --module 1=5025 --module 5=5030 --block-timeout 10\n",
                             "\n       Usage: kavex [--sim] [--json] download SN [OPTIONS] [--arm] [--trigger]\n"})
        EXPECT_NE(page.find(line), std::string::npos) << line;
}

// The styles say what they make, from the settings table: the two chirps
// told apart.
TEST_F(Help_Test, TheDownloadHelpExplainsTheStyles) {
    const std::string h = kavex("download --help").out;
    for (const char* text :
         {"chirp_pch: phase-coherent chirp: the frequency", "so the phase jumps while the\n",
          "chirp_pct: phase-continuous chirp: the same", "without a jump at t1\n",
          "ramp: (n / B) * A in whole numbers, its low 12 bits", "down: from chirp1 down by chirp3 + 1 a sample",
          "--no-wrap", "--accept-defaults", "(write\n10000, not 10k)"})
        EXPECT_NE(h.find(text), std::string::npos) << text;
}

}  // namespace
