/*
 * Checks that the source reads through to the Module_Common it was built on: an id or user data
 * set later shows in the next call, and a channel without data has size 0. It needs no simulated
 * bus.
 */
#include <gtest/gtest.h>

#include "common/sim_fixture.h"
#include "device/module_waveform_source.h"

TEST(Module_Waveform_Source, FollowsTheModulesIdAndUserData) {
    DOZ::MY_LOG log;
    USB::UIDC2 usb;
    DOZ::Module_Common common(usb, log);
    DOZ::Module_Waveform_Source source(common);
    common.module_id = 0x1400;
    EXPECT_EQ(source.module_id(), 0x1400u);
    EXPECT_EQ(source.user_channel(0).size, 0u);

    const uint32_t data[3] = {1, 2, 3};
    const uint32_t control[3] = {4, 5, 6};
    common.bulk_dump(1, data, control, 3);
    DOZ::User_Channel ch = source.user_channel(1);
    ASSERT_EQ(ch.size, 3u);
    EXPECT_EQ(ch.data[2], 3u);
    ASSERT_NE(ch.control, nullptr);
    EXPECT_EQ(ch.control[0], 4u);
    common.bulk_dump(1, data, 2);  // replaces the data and drops the control words
    // Fetched anew, as ch was taken before the second dump.
    EXPECT_EQ(source.user_channel(1).size, 2u);
    EXPECT_EQ(source.user_channel(1).control, nullptr);
    EXPECT_EQ(source.user_channel(2).size, 0u);
}
