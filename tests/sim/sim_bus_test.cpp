// The simulated controller: RAM load, CPU hold and release, re-enumeration in
// virtual time, boot EEPROM, the bus file.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include <string>
#include <vector>

#include "common/sim_fixture.h"
#include "sim/sim_bus_file.h"
#include "usb/usb_idc.h"

using namespace kavex_test;
using DOZ::Sim::Fw_State;

namespace {

// The suite adds nothing to its base: the bus, the virtual clock and add_module all come from
// there, and the name only groups the controller tests.
class Sim_Controller_Test : public Sim_Bus_Test {};

// Walks one module through both boot stages, boot to downloader to running. Each stage takes the
// same steps in the same order: hold the CPU, write RAM, release it, let 2500 ms of virtual time
// pass, then search again with ini_sn.
TEST_F(Sim_Controller_Test, RamLoadThenReleaseReenumeratesAfterTheDelay) {
    auto cfg = awg_config(4);
    cfg.fw_state = Fw_State::boot;
    cfg.reenum_delay_ms = 2500;
    // The reference stays on the same module object through both re-enumerations, so the test can
    // look at RAM and firmware state while no USB handle reaches the module.
    auto& m = add_module(cfg);
    USB::USB_IDC c;
    c.ini_sn(0x100, 4);
    ASSERT_TRUE(c.is_device_exist());
    EXPECT_EQ(c.fw_aux, 255u);  // the boot firmware

    // Each uint32_t element carries one byte. Written to 0xE600, a 1 holds the CPU and a 0
    // releases it.
    const uint32_t hold[1] = {1}, release[1] = {0}, code[4] = {0x02, 0x00, 0x10, 0x55};
    c.write_ram(0xE600, 1, hold);
    EXPECT_TRUE(m.cpu_held);
    c.write_ram(0x0100, 4, code);
    // The fourth element of code lands at 0x0100 + 3 = 0x0103.
    EXPECT_EQ(m.ram[0x0103], 0x55);
    c.write_ram(0xE600, 1, release);
    EXPECT_FALSE(m.present);
    EXPECT_EQ(c.status(), 0u);  // the old handle reaches nobody
    EXPECT_EQ(bus->transcript().back().status, USB::Transfer_Status::no_device);

    // The failed search below may itself use up virtual time, so the later advance covers only the
    // rest of the delay: had the search taken 40 ms, it would advance 2460. The sum is unsigned,
    // so the search must not take more than 2500 ms.
    const uint64_t left = bus->clock().now_ms();
    USB::USB_IDC again;
    again.ini_sn(0x100, 4);
    EXPECT_FALSE(again.is_device_exist());
    bus->clock().advance(left + 2500 - bus->clock().now_ms());
    again.ini_sn(0x100, 4);
    ASSERT_TRUE(again.is_device_exist());
    EXPECT_EQ(m.fw_state, Fw_State::downloader);
    EXPECT_EQ(again.fw_name, "Buffer Downloader");

    // The downloader takes 0xA3 writes; releasing after another load starts
    // the module firmware.
    const uint32_t ext[2] = {0xAB, 0xCD};
    again.write_ram(0xA3, 0x2000, 2, ext);
    EXPECT_EQ(m.ram[0x2001], 0xCD);
    again.write_ram(0xE600, 1, hold);
    // The contents do not matter here. A write between hold and release is what makes the release
    // count as the end of a load.
    again.write_ram(0x0000, 2, ext);
    again.write_ram(0xE600, 1, release);
    bus->clock().advance(2500);
    again.ini_sn(0x100, 4);
    ASSERT_TRUE(again.is_device_exist());
    EXPECT_EQ(m.fw_state, Fw_State::running);
    EXPECT_EQ(again.fw_aux, 0u);
    // One for each release that followed a load.
    EXPECT_EQ(m.reenumerations, 2u);
}

// The counterpart of the load test: with no RAM write between hold and release, the module never
// leaves the bus.
TEST_F(Sim_Controller_Test, HoldAndReleaseWithoutALoadStaysOnTheBus) {
    auto& m = add_module(awg_config(4));
    USB::USB_IDC c;
    c.ini_sn(0x100, 4);
    const uint32_t hold[1] = {1}, release[1] = {0};
    c.write_ram(0xE600, 1, hold);
    c.write_ram(0xE600, 1, release);
    EXPECT_TRUE(m.present);
}

TEST_F(Sim_Controller_Test, NeverReturnFault) {
    auto& m = add_module(awg_config(4));
    m.faults.never_return = true;
    USB::USB_IDC c;
    c.ini_sn(0x100, 4);
    const uint32_t hold[1] = {1}, release[1] = {0};
    c.write_ram(0xE600, 1, hold);
    // This one-byte write makes the release count as following a load. Without it the module would
    // simply stay on the bus and the fault would not come into play.
    c.write_ram(0x10, 1, hold);
    c.write_ram(0xE600, 1, release);
    // An hour of virtual time, so that a module which is merely slow to return cannot pass for one
    // that never does.
    bus->clock().advance(3600 * 1000);
    c.ini_sn(0x100, 4);
    EXPECT_FALSE(c.is_device_exist());
}

// The same request that loads external RAM in the downloader is refused here: the transcript shows
// a pipe error and the target byte keeps its zero.
TEST_F(Sim_Controller_Test, A3IsStalledOutsideTheDownloader) {
    add_module(awg_config(4));
    USB::USB_IDC c;
    c.ini_sn(0x100, 4);
    const uint32_t v[1] = {1};
    c.write_ram(0xA3, 0x2000, 1, v);
    EXPECT_EQ(bus->transcript().back().status, USB::Transfer_Status::pipe);
    EXPECT_EQ(bus->module(0).ram[0x2000], 0);
}

TEST_F(Sim_Controller_Test, EepromWriteAndReadBack) {
    auto& m = add_module(awg_config(4));
    ASSERT_EQ(m.eeprom.size(), 16384u);
    USB::USB_IDC c;
    c.ini_sn(0x100, 4);
    std::vector<uint8_t> img(256);
    for (int i = 0; i < 256; ++i) img[i] = static_cast<uint8_t>(255 - i);
    // 0x3F00 + 256 = 0x4000 = 16384, so the block ends exactly at the end of the EEPROM. Its last
    // byte, 255 - 255 = 0, belongs at 0x3FFF.
    c.write_rom(0x3F00, 256, img.data());
    EXPECT_EQ(m.eeprom[0x3FFF], 0);
    std::vector<uint8_t> back(256, 0);
    c.read_fw(0x3F00, 256, back.data());
    EXPECT_EQ(back, img);
}

TEST_F(Sim_Controller_Test, VanishBeforeTransferN) {
    auto& m = add_module(awg_config(4));
    USB::USB_IDC c;
    c.ini_sn(0x100, 4);
    m.transfer_count = 0;
    m.faults.vanish_before_transfer = 2;
    bus->clear_transcript();
    c.status();  // transfers 0 and 1
    c.status();  // transfer 2 finds it gone; the answer of a request not sent is not read
    const auto& t = bus->transcript();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].status, USB::Transfer_Status::ok);
    EXPECT_EQ(t[2].status, USB::Transfer_Status::no_device);
    EXPECT_FALSE(m.present);
}

TEST(Sim_Bus_File, ParsesModulesAndRejectsBadLines) {
    std::vector<DOZ::Sim::Sim_Module_Config> mods;
    std::string err;
    ASSERT_TRUE(DOZ::Sim::parse_bus_text(
        "# two modules\n"
        "\n"
        "module vid=0x5555 pid=0x101 cat=3 subcat=1 aux=2 sn=17 name=DSM737 alias=\"chirp one\" "
        "company=\"ACME Ltd\" date=2011-12-31 fw=boot fw_version=4 fw_name=X reenum_ms=500 eeprom=8192\r\n"
        "  module pid=2 sn=250 count=3   # WM\n",
        mods, err))
        << err;
    ASSERT_EQ(mods.size(), 4u);
    EXPECT_EQ(mods[0].vendor_id, 0x5555);
    EXPECT_EQ(mods[0].product_id, 0x101);
    EXPECT_EQ(mods[0].aux, 2);
    EXPECT_EQ(mods[0].sn, 17);
    EXPECT_EQ(mods[0].alias, "chirp one");
    EXPECT_EQ(mods[0].company, "ACME Ltd");
    EXPECT_EQ(mods[0].year, 11);
    EXPECT_EQ(mods[0].month, 12);
    EXPECT_EQ(mods[0].day, 31);
    EXPECT_EQ(mods[0].fw_state, Fw_State::boot);
    EXPECT_EQ(mods[0].reenum_delay_ms, 500u);
    EXPECT_EQ(mods[0].eeprom_size, 8192u);
    EXPECT_EQ(mods[1].vendor_id, 0x5168);
    EXPECT_EQ(mods[3].sn, 252);

    struct { std::string text; const char* error; } bad[] = {
        {"modul pid=1\n", "line 1: expected \"module\""},
        {"module pid=0x10000\n", "line 1: bad value \"0x10000\" for pid (0..65535)"},
        {"module sn=-1\n", "line 1: bad value \"-1\" for sn (0..255)"},
        {"\nmodule name=\"open\n", "line 2: unterminated quote for name"},
        {"module colour=red\n", "line 1: unknown key colour"},
        {"module pid\n", "line 1: expected key=value at \"pid\""},
        {"module fw=sleeping\n", "line 1: fw must be unprogrammed, boot, downloader or running"},
        {"module date=2009-13-01\n", "line 1: date must be YYYY-MM-DD (2000..2255)"},
        // A day of the calendar: 2000 is a leap year (divisible by 400), 2100 is not.
        {"module date=2009-02-30\n", "line 1: date 2009-02-30 is no day: that month has 28 days"},
        {"module date=2009-04-31\n", "line 1: date 2009-04-31 is no day: that month has 30 days"},
        {"module date=2100-02-29\n", "line 1: date 2100-02-29 is no day: that month has 28 days"},
        {"module date=2009-00-10\n", "line 1: date must be YYYY-MM-DD (2000..2255)"},
        // Texts the firmware reports are written in printable ASCII, other bytes escaped.
        {"module name=\xff\xfe\x80\n", "line 1: name holds the byte 0xFF: texts are printable ASCII (\\xNN for other bytes)"},
        {"module alias=\"a\tb\"\n", "line 1: alias holds the byte 0x09: texts are printable ASCII (\\xNN for other bytes)"},
        {"module fw_name=caf\xc3\xa9\n", "line 1: fw_name holds the byte 0xC3: texts are printable ASCII (\\xNN for other bytes)"},
        {"module name=a\\b\n", "line 1: name: a backslash starts \\\\ or \\xNN (two hex digits)"},
        {"module name=a\\xF\n", "line 1: name: a backslash starts \\\\ or \\xNN (two hex digits)"},
        {"module name=a\\x00b\n", "line 1: name: \\x00 cannot stand in a text (NUL ends it)"},
        {"module name=" + [] { std::string t; for (int i = 0; i < 60; ++i) t += "\\x41"; return t; }() + "\n",
         "line 1: name longer than 59 characters"},
        {"module fail_at=3,x\n",
         "line 1: bad value \"3,x\" for fail_at (transfer numbers 0..4294967295, comma separated)"},
        {"module fault_ep=0x03\n", "line 1: fault_ep must be 0 (control), 0x01, 0x81, 0x02 or 0x86, not \"0x03\""},
        {"module never_return=2\n", "line 1: bad value \"2\" for never_return (0..1)"},
        {"module answer_fault=slow\n", "line 1: answer_fault must be queued, lost, late or partial"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        std::vector<DOZ::Sim::Sim_Module_Config> out;
        std::string e;
        EXPECT_FALSE(DOZ::Sim::parse_bus_text(b.text, out, e));
        EXPECT_EQ(e, b.error);
    }
    // The last days of months, leap days and the printable ends are taken.
    ASSERT_TRUE(DOZ::Sim::parse_bus_text("module date=2000-02-29 name=\" ~\"\nmodule date=2012-02-29\n"
                                         "module date=2255-12-31\n",
                                         mods, err))
        << err;
    EXPECT_EQ(mods[0].day, 29);
    EXPECT_EQ(mods[0].name, " ~");
    // Any byte but NUL, escaped; the module's line writes it back the same way.
    ASSERT_TRUE(DOZ::Sim::parse_bus_text("module name=\\xFF\\xfe\\x80 alias=\"a\\\\b \\x23\\x23\"\n", mods, err)) << err;
    EXPECT_EQ(mods[0].name, "\xff\xfe\x80");
    EXPECT_EQ(mods[0].alias, "a\\b ##");
    const std::string line = DOZ::Sim::bus_file_line(mods[0]);
    EXPECT_NE(line.find(" name=\\xFF\\xFE\\x80 alias=\"a\\\\b \\x23\\x23\" "), std::string::npos) << line;
    std::vector<DOZ::Sim::Sim_Module_Config> again;
    ASSERT_TRUE(DOZ::Sim::parse_bus_text(line, again, err)) << err;
    EXPECT_EQ(again[0].name, mods[0].name);
    EXPECT_EQ(again[0].alias, mods[0].alias);
    // A file past 1 MiB is no bus description.
    kavex_test::Temp_Dir dir;
    kavex_test::write_file(dir / "huge.txt", std::string(DOZ::Sim::BUS_FILE_MAX + 1, '#'));
    EXPECT_FALSE(DOZ::Sim::load_bus_file((dir / "huge.txt").string(), mods, err));
    EXPECT_EQ(err, (dir / "huge.txt").string() + ": more than 1048576 bytes: not a simulated bus file");
}

TEST_F(Sim_Controller_Test, FaultsFromABusFileCountTheirEndpointOnly) {
    std::vector<DOZ::Sim::Sim_Module_Config> mods;
    std::string err;
    ASSERT_TRUE(DOZ::Sim::parse_bus_text("module pid=0x100 sn=4 fail_at=2,3 fault_ep=0x81 never_return=1\n", mods, err))
        << err;
    EXPECT_EQ(mods[0].faults.fail_transfers, (std::set<uint64_t>{2, 3}));
    EXPECT_TRUE(mods[0].faults.never_return);
    auto& m = add_module(mods[0]);
    USB::USB_IDC c;
    c.ini_sn(0x100, 4);  // reads two EP1 IN answers (IN transfers 0 and 1)
    bus->clear_transcript();
    c.status();  // IN transfer 2 fails
    c.status();  // IN transfer 3 (the resync's read of the answer owed) fails, then the rest go through
    c.status();
    // The requests are not counted: only the first two IN transfers fail.
    std::vector<USB::Transfer_Status> in, out;
    for (const auto& t : bus->transcript()) (t.kind == DOZ::Sim::Sim_Kind::ep_in ? in : out).push_back(t.status);
    ASSERT_GE(in.size(), 3u);
    EXPECT_EQ(in[0], USB::Transfer_Status::io);
    EXPECT_EQ(in[1], USB::Transfer_Status::io);
    for (std::size_t i = 2; i < in.size(); ++i) EXPECT_EQ(in[i], USB::Transfer_Status::ok) << i;
    for (const auto s : out) EXPECT_EQ(s, USB::Transfer_Status::ok);
    EXPECT_TRUE(m.present);
}

// The order of the list is part of what is checked. The state file tests also look up products
// 0x100, 0x101 and 2 in this default bus.
TEST(Sim_Bus_File, DefaultBusHasOneModuleOfEachFamily) {
    const auto d = DOZ::Sim::default_bus_configs();
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].product_id, 0x100);
    EXPECT_EQ(d[1].product_id, 0x101);
    EXPECT_EQ(d[4].product_id, 0x002);
}

}  // namespace

// What a failed EP1 IN read does with the answer it was to take, at the
// backend: queued (the next read takes it), lost, late (the read times out
// after its timeout; the answer comes after), or partial (the read times out
// having moved the first half of it; the rest is gone). The bus-file key
// reads back as written.
TEST_F(Sim_Controller_Test, AFailedReadLeavesItsAnswerQueuedLostOrLate) {
    struct Case {
        const char* key;
        USB::Transfer_Status first;  // the failed read
        uint64_t first_ms;           // virtual time it took
        std::size_t first_count;     // bytes it moved
        bool second_has_answer;
    } cases[] = {
        {"queued", USB::Transfer_Status::io, 0, 0, true},
        {"lost", USB::Transfer_Status::io, 0, 0, false},
        {"late", USB::Transfer_Status::timeout, 1000, 0, true},
        {"partial", USB::Transfer_Status::timeout, 1000, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<DOZ::Sim::Sim_Module_Config> mods;
        std::string err;
        const std::string line = std::string("module pid=0x100 sn=4 fail_at=0 fault_ep=0x81 answer_fault=") + c.key;
        ASSERT_TRUE(DOZ::Sim::parse_bus_text(line + "\n", mods, err)) << err;
        EXPECT_NE(DOZ::Sim::bus_file_line(mods[0]).find(c.key == std::string("queued") ? "fail_at=0 fault_ep=0x81\n"
                                                                                       : line.substr(line.find("fail_at"))),
                  std::string::npos)
            << DOZ::Sim::bus_file_line(mods[0]);
        bus = DOZ::Sim::Sim_Bus::create();
        DOZ::Sim::install_sim_bus(bus);
        bus->add_module(mods[0]);
        auto entries = bus->enumerate(USB::Device_Class::module);
        ASSERT_EQ(entries.size(), 1u);
        USB::Open_Result o = bus->open(entries[0]);
        ASSERT_TRUE(o.device);
        uint8_t identity_request[1] = {0xFD};
        ASSERT_TRUE(o.device->endpoint_transfer(0x01, identity_request, 1000).ok());
        uint8_t answer[64] = {};
        std::memset(answer, 0xEE, sizeof answer);
        const uint64_t t0 = bus->now_ms();
        const USB::Transfer_Result first = o.device->endpoint_transfer(0x81, answer, 1000);
        EXPECT_EQ(first.status, c.first);
        EXPECT_EQ(first.count, c.first_count);
        EXPECT_EQ(bus->now_ms() - t0, c.first_ms);
        // What moved is the start of the identity answer (byte 4 the serial
        // number); the rest of the buffer is as it was.
        for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(answer[i], i >= c.first_count ? 0xEE : i == 4 ? 4 : 0) << i;
        const USB::Transfer_Result second = o.device->endpoint_transfer(0x81, answer, 1000);
        EXPECT_EQ(second.ok(), c.second_has_answer);
        if (!c.second_has_answer) {
            EXPECT_EQ(second.status, USB::Transfer_Status::timeout);
        }
    }
}
