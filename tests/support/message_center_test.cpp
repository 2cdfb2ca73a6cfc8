/*
 * Checks that set replaces a channel's text, send extends it up to a fixed length, and a flush
 * clears the text channels but leaves the numeric codes standing.
 */
#include <gtest/gtest.h>

#include "support/message_center.h"

TEST(Message_Center, SetThenSendConcatenates) {
    DOZ::MY_LOG log;
    DOZ::Message_Center mc(log);
    mc.Message_function_set("a");
    mc.Message_function_send("b");
    EXPECT_EQ(mc.Message_function_get(), "ab");
}

TEST(Message_Center, FlushEmptiesChannelsKeepsCodes) {
    DOZ::MY_LOG log;
    DOZ::Message_Center mc(log);
    mc.Message_debug_set("d");
    mc.Message_phy_set("p");
    mc.Message_usb_set("u");
    mc.Message_fw_set("f");
    mc.Message_hw_set("h");
    mc.Message_error_set("e");
    mc.Message_warning_set("w");
    mc.Message_function_set("x");
    mc.Error_code_set(7);
    mc.Warning_code_set(9);
    mc.Message_flush();
    // Taking these addresses compiles only because the getters return references; a getter
    // returning by value would break the loop.
    for (const std::string* s : {&mc.Message_debug_get(), &mc.Message_phy_get(), &mc.Message_usb_get(),
                                 &mc.Message_fw_get(), &mc.Message_hw_get(), &mc.Message_error_get(),
                                 &mc.Message_warning_get(), &mc.Message_function_get()})
        EXPECT_TRUE(s->empty());
    EXPECT_EQ(mc.Error_code_get(), 7u);
    EXPECT_EQ(mc.Warning_code_get(), 9u);
}

TEST(Message_Center, ChannelKeepsFirst1023Characters) {
    DOZ::MY_LOG log;
    DOZ::Message_Center mc(log);
    mc.Message_usb_set(std::string(1000, 'a'));
    mc.Message_usb_send(std::string(100, 'b'));
    // The 1000 characters leave room for 23 of the 100 that follow. Once the channel is full a
    // send adds nothing, and a single long set is cut at the same 1023.
    EXPECT_EQ(mc.Message_usb_get(), std::string(1000, 'a') + std::string(23, 'b'));
    mc.Message_usb_send("c");
    EXPECT_EQ(mc.Message_usb_get().size(), 1023u);
    mc.Message_error_set(std::string(70000, 'z'));
    EXPECT_EQ(mc.Message_error_get(), std::string(1023, 'z'));
}
