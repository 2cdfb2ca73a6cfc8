/*
 * Runs Module_Common against a simulated module and checks both ends of its requests: the EP1 OUT
 * packets kept in the bus transcript, and what the module's state or the fn.log file holds
 * afterwards. The fixture opens serial number 7 and then clears the transcript, so an expected
 * packet list starts with the tested call. Tests with several phases clear the transcript between
 * them, while the log keeps growing, so log checks search for a passage instead of comparing the
 * whole text. The last test injects transfer failures into a record write and checks that packet
 * counting recovers.
 */
#include <gtest/gtest.h>

#include "common/sim_fixture.h"
#include "hardware/module_common.h"
#include "sim/sim_module_common.h"

using namespace DOZ;
using DOZ::Sim::Sim_Module_Common_State;
using kavex_test::hex;
using kavex_test::read_file;
using kavex_test::write_file;

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

class Module_Common_Test : public kavex_test::Sim_Bus_Test {
protected:
    // The bus from the base class is replaced by one whose firmware has the module-common
    // handlers, so they are installed before the bus is created from that firmware. The module
    // must be on the installed bus before ini_sn looks for serial number 7. Clearing the
    // transcript comes last, which drops the packets of the opening.
    void SetUp() override {
        Sim_Bus_Test::SetUp();
        auto fw = Sim::make_default_firmware();
        Sim::install_module_common_handlers(*fw);
        bus = Sim::Sim_Bus::create(nullptr, fw);
        Sim::install_sim_bus(bus);
        module = &add_module(kavex_test::awg_config(7));
        usb.ini_sn(0x100, 7);
        log.ini("fn");
        bus->clear_transcript();
    }
    // The simulator's side of the module: tests set what it will answer and count what reached it.
    Sim_Module_Common_State& state() { return module->state<Sim_Module_Common_State>(); }
    std::string log_text() { return read_file(dir / "fn.log"); }

    Sim::Sim_Module* module = nullptr;
    USB::UIDC2 usb;
    MY_LOG log;
};

}  // namespace

// Follows one ID record from a text file to the module's EEPROM and back into a second, fresh
// Module_Common, so the values read back cannot be leftovers of the object that wrote them.
TEST_F(Module_Common_Test, IdRecordWrittenAndReadBack) {
    write_file(dir / "m.id", "model = X1\nyear = 10\nbuild = 300\nfpga_dna = 01 02 03 04 05 06 07 08\n");
    Module_Common mc(usb, log);
    mc.eprom_id_file((dir / "m").string());
    EXPECT_TRUE(ep1_out().empty());  // loading the file sends nothing
    mc.eprom_id_set();
    Packets out = ep1_out();
    // The presence question, the record request and two 64-byte data packets, which make up the
    // 128-byte record.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(hex(out[0]), "F9 00");
    // F0 asks for a write, and 07 00 is the record number, equal to the module's serial number.
    // The read further down differs in one byte, F1.
    EXPECT_EQ(hex(out[1]), "C8 F0 07 00");
    std::vector<uint8_t> rec = Sim::sim_eprom_record(*bus, *module, 7);
    ASSERT_EQ(rec.size(), 128u);
    // The EEPROM holds the record encoded, so it is decoded byte by byte before it is compared
    // with plain values.
    for (auto& b : rec) b = eprom_id_decode(b);
    std::vector<uint8_t> p1(64, 0);
    // The first eight characters are a fixed pilot, and the model name follows at offset 8.
    std::string head = "KaVeXiNcX1";
    std::copy(head.begin(), head.end(), p1.begin());
    p1[26] = 0x0A;
    // Two-byte values go low byte first: build 300 is 0x012C, stored as 2C 01. The key in the last
    // two bytes follows the same order.
    p1[30] = 0x2C, p1[31] = 0x01;
    for (int i = 0; i < 8; ++i) p1[38 + i] = static_cast<uint8_t>(i + 1);
    p1[62] = EPROM_ID_DEFAULT_KEY & 0xFF, p1[63] = EPROM_ID_DEFAULT_KEY >> 8;
    EXPECT_EQ(hex({rec.begin(), rec.begin() + 64}), hex(p1));
    // The second half is two 32-byte text fields padded with zeros: 10 characters and 22 zeros,
    // then 14 and 18. The ID file names neither text, so these are defaults.
    std::string p2 = std::string("Kavex Inc.") + std::string(22, '\0') + "Generic Module" + std::string(18, '\0');
    EXPECT_EQ(std::string(rec.begin() + 64, rec.end()), p2);

    Module_Common back(usb, log);
    bus->clear_transcript();
    back.eprom_id_get();
    // Packet 0 is the presence question again, so the read request is at index 1.
    EXPECT_EQ(hex(ep1_out().at(1)), "C8 F1 07 00");
    EXPECT_EQ(back.model, "X1");
    // The record holds the year as 10, and reading adds 2000.
    EXPECT_EQ(back.year, 2010);
    // The value read back is the low byte of the stored build: 300 is 0x012C, and 0x2C is 44.
    EXPECT_EQ(back.build, 44);
    EXPECT_EQ(back.key, EPROM_ID_DEFAULT_KEY);
    EXPECT_EQ(back.alias, "Generic Module");
    std::string text = log_text();
    EXPECT_NE(text.find("\n" + std::string(80, '=') +
                        "\n================================== ID Report ===================================\n" +
                        std::string(80, '=') + "\n\n        "),
              std::string::npos);
    // The ID file gives a year but no other part of the date, so the rest prints as 00.
    EXPECT_NE(text.find("Date\t\t: 2010:00:00\n"), std::string::npos);
    EXPECT_NE(text.find("FPGA DNA\t: 01 02 03 04 05 06 07 08\n"), std::string::npos);
    EXPECT_NE(text.find("Pilot: .K.a.V.e.X.i.N.c\n"), std::string::npos);
}

// Both calls ask whether an EEPROM is there and stop at the negative answer: one F9 packet per
// call, the model untouched and no report in the log.
TEST_F(Module_Common_Test, NoEepromSendsAndLogsNothingMore) {
    state().eeprom_present = false;
    Module_Common mc(usb, log);
    mc.model = "kept";
    mc.eprom_id_set();
    mc.eprom_id_get();
    EXPECT_EQ(ep1_out(), (Packets{{0xF9, 0x00}, {0xF9, 0x00}}));
    EXPECT_EQ(mc.model, "kept");
    EXPECT_EQ(log_text(), "");
}

TEST_F(Module_Common_Test, MemoryDumps) {
    // The byte at 0x100 + i is i, so a dumped value also shows which address it came from.
    for (int i = 0; i < 0x100; ++i) module->ram[0x100 + i] = static_cast<uint8_t>(i);
    Module_Common mc(usb, log);
    mc.module_debug_dump_ram(0x100, 0x50);
    // A dump is read in blocks of 64 bytes, with the address low byte first. The 0x50 (80) bytes
    // asked for need two requests, at 0x100 and 0x140.
    EXPECT_EQ(ep1_out(), (Packets{{230, 2, 0x00, 0x01, 0}, {230, 2, 0x40, 0x01, 0}}));
    std::string rule = "\n" + std::string(57, '=') + "\n";
    std::string header = "        ";
    for (int i = 0; i < 16; ++i) header += "  " + std::string(1, "0123456789abcdef"[i]);
    header += "\n";
    std::string text = log_text();
    ASSERT_EQ(text.substr(0, rule.size() + 15), rule + "RAM Dump: 0100\n");
    // The second block has 80 - 64 = 16 bytes left, one row, so the closing rule follows row 0
    // directly. Bytes 0x40 to 0x4F appear as text from @ to O.
    EXPECT_NE(text.find("RAM Dump: 0140\n" + header + "      0  40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F -- "
                                                     "@ABCDEFGHIJKLMNO\n\n" + rule),
              std::string::npos);
    EXPECT_EQ(text.find("      4 "), std::string::npos);  // 64 bytes are 4 rows (0..3)

    bus->clear_transcript();
    module->eeprom[0x10] = 0x5A;
    mc.module_debug_dump_rom(0x10, 1);
    EXPECT_EQ(ep1_out(), (Packets{{230, 3, 0x10, 0x00, 0}}));
    EXPECT_NE(log_text().find("ROM Dump: 0010\n" + header + "      0  5A -- Z\n"), std::string::npos);
}

TEST_F(Module_Common_Test, StateMessageStatusBootupPurge) {
    // Every state byte is distinct, 0xA0 plus its offset, so a log line shows which byte it was
    // printed from: ASIC_REG[0] is byte 1 and Page_Start is byte 11.
    for (int i = 0; i < 12; ++i) state().state_block[i] = static_cast<uint8_t>(0xA0 + i);
    state().clock_block = {1, 2, 3, 4, 5, 0x66};
    // Longer than the 64 characters the log shows, to check the cut.
    state().message = std::string(70, 'm');
    module->status_word = 0x34;
    Module_Common mc(usb, log);
    mc.module_debug();
    EXPECT_EQ(ep1_out(), (Packets{{230, 0, 0}, {230, 1, 0}, {230, 2, 0, 0, 0}, {230, 2, 64, 0, 0}, {230, 5, 0},
                                  {230, 4, 0}}));
    std::string text = log_text();
    for (const char* line : {"State: A0\n", "ASIC_REG[0]:   A1\n", "uPage_Start:   A4\n", "IOE:           A9\n",
                             "Page_Start:    AB\n", "\n---- Clock Frequency Change\nOP       :  1\n",
                             "Wait2    : 66\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    std::string dashes = "\n" + std::string(57, '-') + "\n";
    EXPECT_NE(text.find(dashes + "Module Message: " + std::string(64, 'm') + dashes), std::string::npos);

    bus->clear_transcript();
    EXPECT_EQ(mc.usb_status(), 0x34u);
    mc.module_bootup();
    EXPECT_EQ(state().bootups, 1);
    // The purge comes last because the channel no longer has a device after it.
    mc.usb_purge();
    EXPECT_EQ(ep1_out(), (Packets{{220, 0}, {230, 6, 0}, {239, 0}}));
    EXPECT_EQ(state().purges, 1);
    EXPECT_FALSE(usb.is_device_exist());
}

TEST_F(Module_Common_Test, UserDataTables) {
    Module_Common mc(usb, log);
    write_file(dir / "u.txt", "#type=5\n7 3\n8 4\n");
    write_file(dir / "empty.txt", "#type=1\n#hex=0\n# nothing\n");
    EXPECT_EQ(mc.import_user_data(1, (dir / "u.txt").string(), 1.0), 2);
    // The first column of the file becomes the data and the second the control words, line by
    // line.
    EXPECT_EQ(mc.user_data[1], (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(mc.user_control[1], (std::vector<uint32_t>{3, 4}));
    EXPECT_NE(log_text().find("import_user_data filename: " + (dir / "u.txt").string() +
                              "\nimport_user_data ch: 1\nimport_user_data::size = 2\n"),
              std::string::npos);

    // No data lines, a missing file, a bad channel: nothing changes.
    EXPECT_EQ(mc.import_user_data(1, (dir / "empty.txt").string(), 1.0), 0);
    EXPECT_EQ(mc.import_user_data(1, (dir / "missing.txt").string(), 1.0), 0);
    // Channels are 0 and 1, so 2 and -1 lie just outside either end.
    EXPECT_EQ(mc.import_user_data(2, (dir / "u.txt").string(), 1.0), 0);
    EXPECT_EQ(mc.import_user_data(-1, (dir / "u.txt").string(), 1.0), 0);
    EXPECT_EQ(mc.user_data_size[1], 2u);
    EXPECT_EQ(mc.user_control[1].size(), 2u);
    EXPECT_EQ(mc.user_define_file_point((dir / "u.txt").string()), 2u);

    const uint32_t words[4] = {1, 2, 3, 4}, control[4] = {9, 9, 9, 9};
    mc.bulk_dump(1, words, 4);
    EXPECT_EQ(mc.user_data_size[1], 4u);
    // The overload without control words empties those the earlier import left, so old control
    // words cannot be paired with new data.
    EXPECT_TRUE(mc.user_control[1].empty());
    mc.bulk_dump(0, words, control, 4);
    EXPECT_EQ(mc.user_control[0], (std::vector<uint32_t>(4, 9)));
    mc.bulk_dump(5, words, 4);  // not a channel
    EXPECT_EQ(mc.user_data_size[0], 4u);
}

// A failed OUT inside a record write: the write is padded to its packet
// count, so the record holds what came through and 0xFF from the failure on
// (never the bytes of a later request), or the failure record says the
// record is unknown; the channel is back in step for the next request.
TEST_F(Module_Common_Test, AFailureInsideARecordWritePadsIt) {
    Module_Common mc(usb, log);
    mc.model = "X1";
    mc.eprom_id_set();
    // Taken from a write that succeeds, still encoded, as the reference for the bytes that arrive
    // before a failure.
    const std::vector<uint8_t> written = Sim::sim_eprom_record(*bus, *module, 7);
    ASSERT_EQ(written.size(), 128u);
    const std::vector<uint8_t> erased(64, 0xFF);
    const std::vector<uint8_t> first(written.begin(), written.begin() + 64);
    struct Case {
        const char* where;
        uint64_t transfer;  // from the record request (0) on
        bool vanish;
        std::vector<uint8_t> record;  // what the module holds after (it held nothing)
        const char* note;
    } cases[] = {
        // The module took no record write: the pads were firmware-identity requests.
        {"request", 0, false, {}, "EEPROM record 7 was padded: it holds what it held, or reads as erased"},
        {"first data packet", 1, false, {}, "EEPROM record 7 was padded: it reads as erased from the failed packet on"},
        {"second data packet", 2, false, first, "EEPROM record 7 was padded: it reads as erased from the failed packet on"},
        {"module gone at the first data packet", 1, true, {}, "EEPROM record 7 is unknown"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.where);
        // Fills the expected record up to 128 bytes: a failure at the second data packet leaves 64
        // written bytes and 64 of 0xFF. The request and vanish cases stay empty, since no record
        // is stored.
        if (c.transfer > 0 && !c.vanish) c.record.insert(c.record.end(), 128 - c.record.size(), 0xFF);
        // Without this the record of the previous case would remain and hide a write that stored
        // nothing.
        state().records.erase(7);
        usb.ini_sn(0x100, 7);
        mc.eprom_does_exist();  // the 249 of eprom_id_set, before the record
        const uint32_t failed_before = usb.failures->failed;
        bus->clear_transcript();
        if (c.vanish) {
            // The 2 skips the presence question and its answer, which eprom_id_set exchanges
            // first. Transfer 0 is then the record request, and the second data packet is
            // transfer_count + 4.
            module->faults.vanish_before_transfer = module->transfer_count + 2 + c.transfer;
        } else {
            module->faults.fail_transfers = {module->transfer_count + 2 + c.transfer};
        }
        mc.eprom_id_set();
        ASSERT_GT(usb.failures->failed, failed_before);
        // The failure count before the call is the index of the first failure the call adds.
        EXPECT_NE(USB::describe(usb.failures->kept.at(failed_before)).find(c.note), std::string::npos)
            << USB::describe(usb.failures->kept.at(failed_before));
        EXPECT_EQ(hex(Sim::sim_eprom_record(*bus, *module, 7)), hex(c.record));
        if (c.vanish) {
            // The module is plugged in again and its fault cleared, and the case ends without the
            // identity read below.
            bus->plug(0);
            module->faults.vanish_before_transfer.reset();
            continue;
        }
        // The next request goes out in step: the identity read is the module's.
        usb.device_info();
        // A module still waiting for record bytes would take the identity request as data, so a
        // correct serial number and name show that the padding completed the write.
        EXPECT_EQ(usb.di.sn, 7u);
        EXPECT_EQ(usb.di.name, module->config.name);
        EXPECT_FALSE(usb.out_of_step());
    }
}
