/*
 * Checks the small shared helpers for bits, delays, fatal errors, formatting and paths by direct
 * calls; the time and path tests change process-wide settings and put them back before they end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/common.h"
#include "support/fatal.h"
#include "support/format.h"
#include "support/paths.h"
#include <kavex/time_source.h>

TEST(Bits, BitAndSetBit) {
    EXPECT_EQ(DOZ::bit(0x80000000u, 31), 1u);
    EXPECT_EQ(DOZ::bit(0x2u, 0), 0u);
    // The last argument works as a flag: 0 clears bit 3, so 0xFF becomes 0xF7, and 5 still sets
    // just bit 31. Bit number 40 lies outside the word and leaves the value alone.
    EXPECT_EQ(DOZ::set_bit(0xFFu, 3, 0), 0xF7u);
    EXPECT_EQ(DOZ::set_bit(0x0u, 31, 5), 0x80000000u);
    EXPECT_EQ(DOZ::set_bit(0x1u, 40, 1), 0x1u);
    EXPECT_EQ(DOZ::bit(0xFFu, -1), 0u);
}

TEST(Time, MyDelayRunsOnVirtualTime) {
    auto vt = std::make_shared<DOZ::Virtual_Time>();
    DOZ::install_time_source(vt);
    DOZ::my_delay(0);
    DOZ::my_delay(100);
    DOZ::my_delay(1000);
    EXPECT_EQ(vt->now_ms(), 1100u);
    // The delay of 0 is not counted as a wait, so three calls give two waits and 100 + 1000 ms.
    EXPECT_EQ(vt->wait_count(), 2u);
    DOZ::install_time_source(nullptr);
    uint64_t a = DOZ::time_source().now_ms();
    DOZ::my_delay(5);
    EXPECT_GE(DOZ::time_source().now_ms(), a + 5);
}

TEST(Fatal, PrintsAndThrowsWithStatus) {
    testing::internal::CaptureStderr();
    try {
        DOZ::fatal(3, "boom\n");
        FAIL();
    } catch (const DOZ::Fatal_Error& e) {
        EXPECT_EQ(e.status, 3);
        EXPECT_STREQ(e.what(), "boom\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "boom\n");
}

TEST(Format, LongOutput) {
    EXPECT_EQ(DOZ::sformat("%s-%03d", "a", 7), "a-007");
    EXPECT_EQ(DOZ::sformat("%s", std::string(5000, 'q').c_str()).size(), 5000u);
}

TEST(Paths, BackslashesAndOutputDir) {
    EXPECT_EQ(DOZ::join_path("a\\b", "c.wf").generic_string(), "a/b/c.wf");
    EXPECT_EQ(DOZ::normalize_path("x\\y/z").generic_string(), "x/y/z");
    EXPECT_EQ(DOZ::output_path("f.log").generic_string(), "f.log");
    setenv("KAVEX_LOG_DIR", "/tmp/kavex-env-dir", 1);
    EXPECT_EQ(DOZ::output_path("f.log").generic_string(), "/tmp/kavex-env-dir/f.log");
    // The directory set by call wins over KAVEX_LOG_DIR, and an absolute name bypasses both.
    DOZ::set_output_dir("/tmp/kavex-api-dir");
    EXPECT_EQ(DOZ::output_path("g.log").generic_string(), "/tmp/kavex-api-dir/g.log");
    EXPECT_EQ(DOZ::output_path("/abs/h.log").generic_string(), "/abs/h.log");
    DOZ::set_output_dir(".");
    unsetenv("KAVEX_LOG_DIR");
    std::filesystem::remove_all("/tmp/kavex-env-dir");
    std::filesystem::remove_all("/tmp/kavex-api-dir");
}
