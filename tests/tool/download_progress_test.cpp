// The download display fed by the library's progress observer: one bar that
// never moves back, phases, bytes, rate and, on a terminal, the time left.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/temp_dir.h"
#include "progress.h"
#include "common/tool_run.h"

namespace {

using DOZ::Progress_Phase;
using DOZ::Progress_Report;

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

Progress_Report report(Progress_Phase p, uint32_t pass, uint64_t done) {
    Progress_Report r;
    r.phase = p;
    r.pass = pass;
    r.passes = 2;
    r.upage = pass ? 4 : -1;
    r.bytes_done = done;
    r.bytes_total = 2048;
    return r;
}

TEST(Download_Progress_Test, PlainLinesOnePerPhaseWithRate) {
    std::FILE* f = std::tmpfile();
    uint64_t now = 1000;
    {
        kavex_tool::Download_Progress d("dl", f, false, [&now] { return now; });
        d.show(report(Progress_Phase::prelude, 0, 0));
        now += 500;
        d.show(report(Progress_Phase::data, 1, 512));
        d.show(report(Progress_Phase::data, 1, 1024));  // same phase: no line
        now += 500;
        d.show(report(Progress_Phase::waiting, 1, 1024));
        d.show(report(Progress_Phase::done, 2, 2048));
    }
    // 1024 bytes of 2048 after 1 s: 50 + 900 / 2 per mille; 1 KiB/s.
    EXPECT_EQ(contents(f),
              "dl:   0% prelude, 0 B of 2.0 KiB\n"
              "dl:  27% data, RAM pass 1/2, uPage 4, 512 B of 2.0 KiB, 1.0 KiB/s\n"
              "dl:  50% waiting, RAM pass 1/2, uPage 4, 1.0 KiB of 2.0 KiB, 1.0 KiB/s\n"
              "dl: 100% done, RAM pass 2/2, uPage 4, 2.0 KiB of 2.0 KiB, 2.0 KiB/s\n");
    std::fclose(f);
}

TEST(Download_Progress_Test, TerminalBarNeverMovesBackAndShowsTheTimeLeft) {
    std::FILE* f = std::tmpfile();
    uint64_t now = 0;
    kavex_tool::Download_Progress d("dl", f, true, [&now] { return now; });
    d.show(report(Progress_Phase::pages, 0, 0));
    now = 1000;
    d.show(report(Progress_Phase::data, 1, 1024));
    EXPECT_EQ(d.position(), 500);
    // A later report that maps lower (a new operation phase with no bytes) keeps the bar.
    d.show(report(Progress_Phase::prelude, 1, 1024));
    EXPECT_EQ(d.position(), 500);
    d.finish();
    const std::string t = contents(f);
    // 1 KiB left at 1 KiB/s: 1 s.
    EXPECT_NE(t.find("\rdl [###############...............]  50% data, RAM pass 1/2, uPage 4, 1.0 KiB of 2.0 KiB, "
                     "1.0 KiB/s, ETA 1 s"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("\rdl [###############...............]  50% prelude"), std::string::npos) << t;
    EXPECT_EQ(t.back(), '\n');
    std::fclose(f);
}

class Quiet_Tool_Test : public kavex_test::Temp_Dir_Test {};

TEST_F(Quiet_Tool_Test, QuietHidesTheProgress) {
    const kavex_test::Tool_Result r = kavex_test::run_kavex(dir.path(), "--sim --quiet download 1 --length 0x4000");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "SN 1 AWG620: downloaded Sine (code 1), 16384 samples, delay 0, 1 uPage(s) from 0\n");
}

}  // namespace
