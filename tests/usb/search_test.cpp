// Searches, identity records, reports and control transfers of a module
// connection on the simulated bus.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "sim/sim_firmware.h"
#include "usb/uidc2.h"
#include "usb/usb_group.h"

using namespace kavex_test;
using DOZ::Sim::Sim_Ep1_Request;
using DOZ::Sim::Sim_Kind;
using USB::USB_IDC;
using USB::USBX;

namespace {

// Takes module connections through searches, identity reads, control transfers and release on the
// simulated bus. A test puts modules on the bus, runs ini_sn, ini or ini_generic, and then checks
// status_flags, the identity fields and the message text that the search builds up. Faults and
// fixed answers are set on the bus side, before the search when the search itself should meet them
// and after it when an open connection should. Where the log matters, phy_log is released before
// the file is read.
class Search_Test : public Sim_Bus_Test {};

// Replaces the answer to `opcode` by a fixed packet.
void answer_with(DOZ::Sim::Sim_Bus& bus, uint8_t opcode, std::vector<uint8_t> packet) {
    // The handler runs later, during a search or an identity read, so it keeps its own copy of the
    // packet.
    bus.firmware().on_ep1(
        opcode, [packet](Sim_Ep1_Request& r) { r.reply(std::span<const uint8_t>(packet)); },
        DOZ::Sim::FW_ANY_FIRMWARE);
}

TEST_F(Search_Test, IniSnReportsTheWalkLineByLine) {
    auto cfg = awg_config(9);
    // The walk line shows this vendor id, 5555, while the line for the found module still reads
    // VID5168.
    cfg.vendor_id = 0x5555;
    cfg.fw_version = 2;
    cfg.fw_subversion = 5;
    cfg.fw_name = "AWGFW";
    cfg.fw_alias = "fwa";
    cfg.name = "AWG620";
    cfg.alias = "gen";
    add_module(dsm_config(3));  // another product id first
    add_module(cfg);
    USB_IDC c;
    c.ini_sn(0x100, 9);
    // REJECTED stays clear: the first module has another product id and is passed over without its
    // identity being read.
    EXPECT_EQ(c.status_flags, USBX::DEVICE_OPEN | USBX::BY_SN | USBX::SEARCHED);
    EXPECT_EQ(c.message(),
              "ini_sn( 0100, 9 )\n"
              "Totally 2 Devices\n"
              "Walk 0 device, VID:5168 PID:0101\n"
              "Walk 1 device, VID:5555 PID:0100\n"
              "\n\n---- Device Info ----\n\n"
              "Device Name : AWG620\n"
              "Device Alias: gen\n"
              "Cat         : 2.2\n"
              "AUX code    : 0\n"
              "SN          : 9\n"
              "SN: 9\n"
              "Found Device_VID5168_PID0100\n"
              "\n\n---- Firmware Info ----\n\n"
              "Kavex USB Module Firmware\n(c) Kavex\n\n"
              "Firmware Name    : AWGFW\n"
              "Firmware Version : V2.5\n"
              "Firmware Alias   : fwa\n"
              "Firmware AUX code: 0\n");
    EXPECT_EQ(c.fw_name, "AWGFW");
    EXPECT_EQ(c.di.sn, 9u);
    EXPECT_EQ(c.target_sn, 9u);
    // The physical log holds the rule, the whole message and the rule again.
    c.phy_log.reset();
    // This is the log's file name when assign_log_file was not called.
    const std::string log = read_file(dir / "usb_phy.log");
    EXPECT_NE(log.find("//====="), std::string::npos);
    // The message ends with its own line break and one more follows, which leaves an empty line
    // before the closing rule.
    EXPECT_NE(log.find("Firmware AUX code: 0\n\n//====="), std::string::npos);
}

TEST_F(Search_Test, IniSnWithNoMatchingSerialLeavesTheRejectBits) {
    add_module(awg_config(1));
    add_module(awg_config(2));
    USB_IDC c;
    c.ini_sn(0x100, 77);
    EXPECT_FALSE(c.is_device_exist());
    // Both modules were read and turned down by serial number. BY_SN does not remain after a
    // failed search, although the search was by serial number.
    EXPECT_EQ(c.status_flags, USBX::REJECTED | USBX::SEARCHED);
    // A failed search leaves placeholder texts and zero versions in the firmware fields, not empty
    // optionals.
    EXPECT_EQ(c.fw_name, "No Kavex Firmware");
    EXPECT_EQ(c.fw_alias, "No Kavex Firmware");
    EXPECT_EQ(c.fw_version, 0u);
    EXPECT_EQ(c.fw_subversion, 0u);
    const std::string msg = c.message();
    EXPECT_NE(msg.find("SN: 1\n"), std::string::npos);
    EXPECT_NE(msg.find("SN: 2\n"), std::string::npos);
    EXPECT_NE(msg.find("Device PID0100 SN:77 not found!!\n"), std::string::npos);
    EXPECT_EQ(c.cy_device, nullptr);
    c.phy_log.reset();
    EXPECT_NE(read_file(dir / "usb_phy.log").find("No active USB devie found\n"), std::string::npos);
}

TEST_F(Search_Test, IniByCategory) {
    auto a = awg_config(1);
    a.fw_cat = 4;
    a.fw_aux = 1;
    auto b = awg_config(2);
    b.fw_cat = 2;
    b.fw_aux = 0;
    add_module(a);
    add_module(b);
    // A category of -1 accepts any firmware. REJECTED tells that some module was turned down on
    // the way, so it stays set in the second row even though the search succeeds. No row expects
    // BY_SN, which belongs to ini_sn.
    struct { int cat; int aux; bool found; uint32_t sn; uint32_t flags; } cases[] = {
        {-1, 0, true, 1, USBX::DEVICE_OPEN | USBX::SEARCHED},                    // any firmware: the first
        {2, 0, true, 2, USBX::DEVICE_OPEN | USBX::SEARCHED | USBX::REJECTED},    // first rejected, second taken
        {4, 1, true, 1, USBX::DEVICE_OPEN | USBX::SEARCHED},
        {9, 0, false, 0, USBX::SEARCHED | USBX::REJECTED},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.cat);
        // A new connection for each case keeps flags and message text from carrying over.
        USB_IDC c;
        c.ini(0x100, tc.cat, tc.aux);
        EXPECT_EQ(c.is_device_exist(), tc.found);
        EXPECT_EQ(c.status_flags, tc.flags);
        if (tc.found) {
            EXPECT_EQ(c.di.sn, tc.sn);
            EXPECT_NE(c.message().find("Found Device_VID5168_PID0100\n"), std::string::npos);
        } else {
            EXPECT_NE(c.message().find("Device PID0100 not found!!\n"), std::string::npos);
        }
    }
}

TEST_F(Search_Test, ReconnectRepeatsTheSearchOfTheSameKind) {
    auto a = awg_config(1);
    a.fw_cat = 2;
    auto b = awg_config(2);
    b.fw_cat = 2;
    add_module(a);
    add_module(b);
    USB_IDC by_sn;
    // Both modules have category 2, so a repeat by category would stop at serial number 1. Getting
    // 2 again shows that the serial number was used.
    by_sn.ini_sn(0x100, 2);
    by_sn.reconnect();
    EXPECT_TRUE(by_sn.is_device_exist());
    EXPECT_EQ(by_sn.di.sn, 2u);
    EXPECT_NE(by_sn.message().find("ini_sn( 0100, 2 )"), std::string::npos);

    USB_IDC by_cat;
    by_cat.ini(0x100, 2, 0);
    by_cat.reconnect();
    EXPECT_TRUE(by_cat.is_device_exist());
    EXPECT_EQ(by_cat.di.sn, 1u);
    // The report of a search by serial number starts with this text, so its absence shows that
    // reconnect stayed with the category search.
    EXPECT_EQ(by_cat.message().find("ini_sn("), std::string::npos);
}

TEST_F(Search_Test, IdentityTextsStopAtByte63) {
    add_module(awg_config(1));
    std::vector<uint8_t> fd(64, 0);
    fd[1] = 2;
    // Byte 4 is the serial number and must match the one searched for below, or the module would
    // be rejected.
    fd[4] = 1;
    // The text starts at byte 5, so its first letter is 'a' + 5, 'f'. Without a NUL the name takes
    // all 59 bytes to the end of the packet, and nothing is left for the alias.
    for (int i = 5; i < 64; ++i) fd[i] = static_cast<uint8_t>('a' + i % 26);  // 59 characters, no NUL
    answer_with(*bus, 0xFD, fd);
    std::vector<uint8_t> fc(64, 0);
    // Bytes 1 to 3 are year, month and day: 9, 3, 7 is reported as 2009-03-07.
    fc[1] = 9;
    fc[2] = 3;
    fc[3] = 7;
    for (int i = 6; i < 64; ++i) fc[i] = 'C';  // 58 characters, no NUL
    answer_with(*bus, 0xFC, fc);
    USB_IDC c;
    c.ini_sn(0x100, 1);
    ASSERT_TRUE(c.is_device_exist());
    ASSERT_TRUE(c.di.name.has_value());
    EXPECT_EQ(c.di.name->size(), 59u);
    EXPECT_EQ(c.di.name->front(), 'f');
    EXPECT_EQ(c.di.alias, "");
    // This empties the message, so the text checked below comes from device_info1 and not from the
    // search.
    c.cleanup();
    c.device_info1();
    EXPECT_EQ(c.di1.company, std::string(58, 'C'));
    EXPECT_NE(c.message().find("Date         : 2009-03-07\n"), std::string::npos);
    EXPECT_NE(c.message().find("\n\n---- Device Info 1 ----\n\nCompany Name : CCC"), std::string::npos);
}

TEST_F(Search_Test, BadAnswersLeaveZerosAndNoCrash) {
    struct { const char* what; void (*fault)(DOZ::Sim::Sim_Module&); } cases[] = {
        {"no answer", [](DOZ::Sim::Sim_Module& m) { m.faults.never_answer = true; }},
        {"short answer", [](DOZ::Sim::Sim_Module& m) { m.faults.short_answer = 3; }},
        {"garbage", [](DOZ::Sim::Sim_Module& m) { m.faults.garbage_answer = true; }},
        {"vanishes after open", [](DOZ::Sim::Sim_Module& m) { m.faults.vanish_before_transfer = 0; }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        bus = DOZ::Sim::Sim_Bus::create();
        DOZ::Sim::install_sim_bus(bus);
        tc.fault(add_module(awg_config(5)));
        USB_IDC c;
        c.ini_sn(0x100, 5);
        // No answer with the serial number: the module is rejected as the
        // walk rejects any other serial number.
        EXPECT_FALSE(c.is_device_exist());
        EXPECT_EQ(c.status_flags, USBX::REJECTED | USBX::SEARCHED);
        EXPECT_NE(c.message().find("Device PID0100 SN:5 not found!!\n"), std::string::npos);
        // At most the identity read's EP1 timeout, and one resync: its read
        // of the answer owed and one read of its pair.
        EXPECT_LE(bus->clock().now_ms(), 2 * 1000u + 100u);
    }
}

TEST_F(Search_Test, ShortAnswerKeepsDeliveredBytes) {
    auto& m = add_module(awg_config(5));
    USB_IDC c;
    c.ini_sn(0x100, 5);
    // The fault is set after the search, which needs the full answer. Byte 4, the serial number,
    // is the last byte delivered; the name would start at byte 5 and comes back empty.
    m.faults.short_answer = 5;  // status, cat, subcat, aux, sn
    c.device_info();
    EXPECT_EQ(c.di.sn, 5u);
    EXPECT_EQ(c.di.cat, 2u);
    EXPECT_EQ(c.di.name, "");
}

TEST_F(Search_Test, FailedTransfersAreLoggedWithTheErrorName) {
    auto& m = add_module(awg_config(5));
    USB_IDC c;
    c.ini_sn(0x100, 5);
    m.faults.never_answer = true;
    EXPECT_EQ(c.status(), 0u);
    bus->unplug(0);
    c.status();
    c.phy_log.reset();
    const std::string log = read_file(dir / "usb_phy.log");
    EXPECT_NE(log.find("EP1IN transfer failed: LIBUSB_ERROR_TIMEOUT\n"), std::string::npos);
    // The next request first reads the answer owed: the module is gone.
    EXPECT_NE(log.find("EP1IN transfer failed: LIBUSB_ERROR_NO_DEVICE\n"), std::string::npos);
}

TEST_F(Search_Test, ControlTransfersOnTheWire) {
    add_module(awg_config(5));
    USB_IDC c;
    c.ini_sn(0x100, 5);
    c.cleanup();
    bus->clear_transcript();
    // Each word gives one byte on the wire, its low one: 0x101 goes out as 01.
    const uint32_t data[3] = {0x101, 0x02, 0x03};
    c.write_ram(0x1234, 3, data);
    c.write_rom(0x0010, 3, data);
    uint32_t back[3] = {};
    // This reads the address that write_rom has just filled, so the same three bytes must come
    // back.
    c.read_fw(0x0010, 3, back);
    c.setup_packet(0x40, 0xA3, 0x77);
    const auto& t = bus->transcript();
    // The loop below indexes four entries, so a different count has to stop the test here.
    ASSERT_EQ(t.size(), 4u);
    // The top bit of the request type is the direction: 0x40 sends to the module and 0xC0 reads
    // from it. ROM writes and reads share request 0xA9 and differ only in that bit.
    struct { uint8_t type, req; uint16_t value; unsigned timeout; std::string bytes; } expect[] = {
        {0x40, 0xA0, 0x1234, 100, "01 02 03"},
        {0x40, 0xA9, 0x0010, 1000, "01 02 03"},
        {0xC0, 0xA9, 0x0010, 1000, "01 02 03"},
        {0x40, 0xA3, 0x77, 1, ""},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].kind, Sim_Kind::control);
        EXPECT_EQ(t[i].setup.request_type, expect[i].type);
        EXPECT_EQ(t[i].setup.request, expect[i].req);
        EXPECT_EQ(t[i].setup.value, expect[i].value);
        EXPECT_EQ(t[i].setup.index, 0);
        EXPECT_EQ(t[i].timeout_ms, expect[i].timeout);
        EXPECT_EQ(hex(t[i].bytes), expect[i].bytes);
    }
    EXPECT_EQ(back[0], 1u);
    EXPECT_EQ(back[2], 3u);
    EXPECT_EQ(bus->module(0).ram[0x1234], 0x01);
    // write_ram leaves no line in the message; the other three calls leave one each.
    EXPECT_EQ(c.message(), "Write 3 bytes @0010\nRead 3 bytes @0010\nSetup Packet: 40 A3 77\n");
}

TEST_F(Search_Test, ClosedConnectionRefusesControlTransfers) {
    add_module(awg_config(5));
    USB_IDC c;
    c.ini_sn(0x100, 6);  // not found: closed, with a message buffer
    c.cleanup();
    bus->clear_transcript();
    const uint32_t data[1] = {1};
    c.write_rom(0, 1, data);
    c.write_ram(0xE600, 1, data);
    uint32_t back[1] = {0};
    c.read_fw(0, 1, back);
    c.setup_packet(0x40, 0xA0, 0);
    EXPECT_TRUE(bus->transcript().empty());
    // Each of the four refused calls adds its own line, and none of them reaches the bus.
    EXPECT_EQ(c.message(), "Device NOT exists!!\nDevice NOT exists!!\nDevice NOT exists!!\nDevice NOT exists!!\n");
    EXPECT_EQ(c.status_flags & USBX::SEARCHED, USBX::SEARCHED);
}

TEST_F(Search_Test, KillOnACopyLeavesTheOwnerWorking) {
    add_module(awg_config(5));
    USB::UIDC2 owner;
    owner.ini_sn(0x100, 5);
    {
        // The copy uses the owner's handle and does not open the module again. The inner block
        // also destroys the copy before the owner is used, so both kill and destruction are
        // covered.
        USB::UIDC2 copy = owner;
        EXPECT_EQ(copy.handle, owner.handle);
        copy.kill();
        EXPECT_FALSE(copy.is_device_exist());
        // Only the copy lets go of the message text; the owner's is read again at the end.
        EXPECT_EQ(copy.usb_message, nullptr);
        bus->clear_transcript();
        const uint32_t data[1] = {1};
        copy.write_rom(0, 1, data);  // refused on the killed copy
        copy.status();               // a transfer on no device: nothing reaches the bus
        EXPECT_TRUE(bus->transcript().empty());
    }
    EXPECT_TRUE(owner.is_device_exist());
    bus->module(0).status_word = 0x42;
    EXPECT_EQ(owner.status(), 0x42u);
    EXPECT_NE(owner.message().find("Found Device"), std::string::npos);
}

TEST_F(Search_Test, KillOnAClosedConnectionFreesTheTexts) {
    USB_IDC c;
    // The bus is empty, so the search fails, yet it still creates the message buffer that kill has
    // to free.
    c.ini_sn(0x100, 1);
    ASSERT_NE(c.usb_message, nullptr);
    c.status_flags |= USBX::PHY_LOG;
    c.kill();
    EXPECT_EQ(c.usb_message, nullptr);
    // After kill the texts are gone altogether, unlike the placeholders that a failed search
    // leaves.
    EXPECT_FALSE(c.fw_name.has_value());
    EXPECT_FALSE(c.fw_alias.has_value());
    c.phy_log.reset();
    const std::string log = read_file(dir / "usb_phy.log");
    EXPECT_NE(log.find("in USB_IDC kill, usb_message: "), std::string::npos);
    // kill mentions an existing device only for an open connection, and this one is closed.
    EXPECT_EQ(log.find("device exist"), std::string::npos);
}

TEST_F(Search_Test, GenericSearchFindsTheUnprogrammedController) {
    auto cfg = awg_config(1);
    add_module(cfg);
    // The same settings serve twice: the first module keeps its firmware, and the second, at index
    // 1, is added as a bare controller.
    cfg.fw_state = DOZ::Sim::Fw_State::unprogrammed;
    add_module(cfg);
    USB_IDC c;
    c.ini_generic();
    EXPECT_TRUE(c.is_device_exist());
    EXPECT_EQ(c.message(), "Walk 1 devices\nFound Cypress Device 8613_04B4\n");
    // The generic search makes a smaller message buffer than ini_sn, whose limit is 65535
    // characters.
    EXPECT_EQ(c.usb_message->capacity(), 16383u);

    // Only the programmed module is left. The search is repeated on the same connection, and the
    // exact comparison below shows that it replaces the flags and the text of the search before.
    bus->unplug(1);
    c.ini_generic();
    EXPECT_FALSE(c.is_device_exist());
    EXPECT_EQ(c.status_flags, USBX::SEARCHED);
    EXPECT_EQ(c.message(), "Walk 1 devices\nWalk device 5168 0100\nCypress Device Not Found!!\n");
}

TEST_F(Search_Test, MessageIsCutAtItsCapacity) {
    USB_IDC c;
    // No module is needed here; the search is run for the message buffer it creates.
    c.ini_sn(0x100, 1);
    const std::string line(1000, 'x');
    // 70 lines of 1000 characters make 70000, more than the buffer holds even without the text of
    // the search. The excess is dropped and the message stays at exactly 65535.
    for (int i = 0; i < 70; ++i) c.report(line.c_str());
    EXPECT_EQ(c.message().size(), 65535u);
}

}  // namespace
