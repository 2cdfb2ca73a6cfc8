// The progress display: one line per step off a terminal, one redrawn bar on
// one; driven by the library's waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <kavex/time_source.h>

#include "progress.h"

namespace {

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

TEST(Progress_Test, PlainLinesAndBar) {
    std::FILE* f = std::tmpfile();
    {
        kavex_tool::Progress_Bar bar("download", f, false);
        for (uint32_t v : {0u, 0u, 25u, 50u, 50u, 175u}) bar.update(v);
    }
    EXPECT_EQ(contents(f), "download: 0%\ndownload: 25%\ndownload: 50%\ndownload: 100%\n");
    std::fclose(f);

    f = std::tmpfile();
    {
        kavex_tool::Progress_Bar bar("dl", f, true);
        bar.update(50);
        bar.finish();
        bar.update(10);  // after finish: nothing
    }
    EXPECT_EQ(contents(f), "\rdl [###############...............]  50%\rdl [##############################] 100%\n");
    std::fclose(f);
}

TEST(Progress_Test, WatchFollowsTheValueAtEveryLibraryWait) {
    auto clock = std::make_shared<DOZ::Virtual_Time>();
    DOZ::install_time_source(clock);
    uint32_t progress = 100;  // idle until the operation starts
    {
        // stderr is not a terminal under ctest: plain lines, captured below.
        testing::internal::CaptureStderr();
        kavex_tool::Progress_Watch watch("download", [&progress] { return progress; }, clock);
        DOZ::time_source().sleep_ms(5);  // still idle: nothing shown
        for (uint32_t v : {25u, 50u, 75u, 0u, 45u, 91u}) {
            progress = v;
            DOZ::time_source().sleep_ms(100);
        }
        progress = 100;
        watch.finish();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "download: 25%\ndownload: 50%\ndownload: 75%\ndownload: 0%\ndownload: 45%\ndownload: 91%\n"
                  "download: 100%\n");
    }
    EXPECT_EQ(&DOZ::time_source(), clock.get());  // the clock before is back
    EXPECT_EQ(clock->waited_ms(), 605u);
    DOZ::install_time_source(nullptr);
}

}  // namespace
