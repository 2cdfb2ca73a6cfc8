// The simulated bus as strict as the real one: one open handle per device,
// transfers that cost virtual time, the boot settings of the bus file, and
// the empty closing packet a second flush sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "sim/sim_bus_file.h"
#include "sim/sim_memory.h"
#include "usb/usb_idc.h"

using namespace kavex_test;
using DOZ::Sim::Fw_State;

namespace {

class Sim_Strict_Test : public Sim_Bus_Test {};

TEST_F(Sim_Strict_Test, ADeviceHeldByALiveHandleDoesNotOpenAgain) {
    add_module(dsm_config(5));
    USB::USB_IDC first;
    first.ini_sn(0x101, 5);
    ASSERT_TRUE(first.is_device_exist());
    USB::USB_IDC second;
    second.ini_sn(0x101, 5);
    EXPECT_FALSE(second.is_device_exist());
    EXPECT_EQ(second.open_error, USB::Open_Error::busy);
    {
        USB::USB_IDC copy = first;  // a copy shares the handle: no second open
        EXPECT_EQ(copy.status(), 0u);
        EXPECT_EQ(bus->transcript().back().status, USB::Transfer_Status::ok);
    }
    first.kill();
    second.ini_sn(0x101, 5);
    EXPECT_TRUE(second.is_device_exist());

    // A lenient bus, for tests that want it.
    bus->set_exclusive_open(false);
    USB::USB_IDC third;
    third.ini_sn(0x101, 5);
    EXPECT_TRUE(third.is_device_exist());
}

TEST_F(Sim_Strict_Test, TransfersCostVirtualTime) {
    auto c = dsm_config(6);
    c.transfer_us = 250;
    add_module(c);
    USB::USB_IDC u;
    u.ini_sn(0x101, 6);
    const uint64_t before = bus->clock().now_ms();
    for (int i = 0; i < 4; ++i) (void)u.status();  // request and answer: 8 transfers
    EXPECT_EQ(bus->clock().now_ms() - before, 2u);
    EXPECT_EQ(bus->clock().wait_count(), 0u);  // not waits of the library
}

TEST_F(Sim_Strict_Test, BootKeysOfTheBusFile) {
    std::vector<DOZ::Sim::Sim_Module_Config> out;
    std::string error;
    ASSERT_TRUE(DOZ::Sim::parse_bus_text("module pid=0x101 cat=3 subcat=1 sn=2 fw=boot option=0x2 linger_ms=1500 "
                                         "never_back=running back_on_search=3 transfer_us=125\n",
                                         out, error))
        << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id_option, 2);
    EXPECT_EQ(out[0].linger_ms, 1500u);
    EXPECT_EQ(out[0].never_back, Fw_State::running);
    EXPECT_EQ(out[0].back_on_search, 3u);
    EXPECT_EQ(out[0].transfer_us, 125u);
    for (const char* bad : {"module never_back=boot", "module back_on_search=0", "module option=0x10000",
                            "module linger_ms=-1"}) {
        EXPECT_FALSE(DOZ::Sim::parse_bus_text(bad, out, error)) << bad;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

TEST_F(Sim_Strict_Test, TheBootFirmwareAnswersTheIdentityReadsAndLingers) {
    auto c = dsm_config(7);
    c.fw_state = Fw_State::boot;
    c.id_option = 2;
    c.linger_ms = 300;
    c.reenum_delay_ms = 200;
    auto& m = add_module(c);
    USB::USB_IDC u;
    u.ini_sn(0x101, 7);
    ASSERT_TRUE(u.is_device_exist());
    const uint32_t hold[1] = {1}, release[1] = {0}, code[1] = {0x02};
    u.write_ram(0xE600, 1, hold);
    u.write_ram(0x0000, 1, code);
    u.write_ram(0xE600, 1, release);
    EXPECT_TRUE(m.present);  // still there, on its boot firmware
    EXPECT_EQ(m.fw_state, Fw_State::boot);
    bus->clock().advance(300);
    u.kill();
    u.ini_sn(0x101, 7);
    EXPECT_FALSE(u.is_device_exist());  // gone now
    bus->clock().advance(200);
    u.ini_sn(0x101, 7);
    EXPECT_TRUE(u.is_device_exist());
    EXPECT_EQ(m.fw_state, Fw_State::downloader);
    EXPECT_EQ(u.fw_name.value_or(""), "Buffer Downloader");
    EXPECT_EQ(u.di.sn, 7u);
}

TEST_F(Sim_Strict_Test, AnEmptyClosingPacketAfterAStreamIsTaken) {
    DOZ::Sim::Sim_Memory mem;
    std::vector<uint8_t> first(3 + 3 * 340, 0);
    first[1] = static_cast<uint8_t>((3 * 340) & 0xFF);
    first[2] = static_cast<uint8_t>((3 * 340) >> 8);
    const uint8_t last[3] = {0x02, 0x00, 0x00};  // kind 2, no words
    const uint8_t last_words[6] = {0x02, 0x03, 0x00, 1, 2, 3};
    mem.receive(first.data(), first.size(), 0);
    mem.receive(last_words, 6, 0);
    mem.receive(last, 3, 0);  // the second flush: empty, nothing open
    EXPECT_TRUE(mem.errors.empty());
    EXPECT_EQ(mem.page_words(0, 0).size(), 341u);
    const uint8_t continuation[3] = {0x01, 0x00, 0x00};
    mem.receive(continuation, 3, 0);  // any other packet without a stream is still an error
    ASSERT_EQ(mem.errors.size(), 1u);
    EXPECT_EQ(mem.errors[0].fault, DOZ::Sim::Ep2_Fault::no_open_stream);
}

}  // namespace
