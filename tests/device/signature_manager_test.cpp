/*
 * Checks how a signature table is filled, searched, cleaned up and stored. Entries come from text
 * files or from push_file(); get() picks one by frequency, and save() sorts the table and writes
 * it out. In EPROM mode the same calls go to slots of a simulated module instead, so those tests
 * look at the packets and the slot contents. Files are written below the fixture's output
 * directory, where the logs are looked for too. The EPROM tests must add a module and call
 * ini_sn() before they use the connection.
 */
#include <gtest/gtest.h>

#include "common/sim_fixture.h"
#include "device/signature_manager.h"
#include "sim/sim_signature.h"

using DOZ::SIGNATURE;
using DOZ::SIGNATURE_MANAGER;
using kavex_test::read_file;
using kavex_test::write_file;

namespace {

class Signature_Manager_Test : public kavex_test::Sim_Bus_Test {
protected:
    // Reuses one file name, so a second call in a test replaces the first text. It returns the
    // full path for ini().
    std::string file(const std::string& text) {
        write_file(dir / "m_SGN_007.dat", text);
        return (dir / "m_SGN_007.dat").string();
    }
    // Fields other than these two keep their defaults; vref serves as a tag that shows which entry
    // a lookup returned.
    static SIGNATURE at(uint16_t freq, uint8_t vref) {
        SIGNATURE s;
        s.freq = freq;
        s.vref = vref;
        return s;
    }
};

}  // namespace

TEST_F(Signature_Manager_Test, LoadsFileLinesWithComments) {
    SIGNATURE_MANAGER m;
    m.ini(file("; header\n1F42B3D1 {x} 00000108 ; Freq(1000)\r\n\r\n1F4159D4\n"));
    ASSERT_TRUE(m.file_loaded);
    // The header and the blank line add no entry, and neither "{x}" between the words nor the CR
    // at the line end disturbs the reading.
    ASSERT_EQ(m.count(), 2);
    const SIGNATURE& a = m.table[0];
    EXPECT_EQ(a.freq, 1000);
    EXPECT_EQ(a.vref, 0x56);
    EXPECT_EQ(a.datan, 0x7A);
    EXPECT_FALSE(a.ate);
    EXPECT_EQ(a.sel, 1);
    EXPECT_TRUE(a.dll);
    EXPECT_EQ(a.intnp_delay, 8);
    // one word: resel = not ate, and the second word stays that of the line before
    const SIGNATURE& b = m.table[1];
    // The last digit of 1F4159D4 is 4, so bit 2, ate, is set and resel is false.
    EXPECT_TRUE(b.ate);
    EXPECT_FALSE(b.resel);
    EXPECT_EQ(b.packed1, 0x108u);
    EXPECT_TRUE(b.dll);
}

TEST_F(Signature_Manager_Test, OneWordLineWithAteClearGivesResel) {
    SIGNATURE_MANAGER m;
    // The last digit is 1, so ate is clear and resel is set; it shows up as bit 1 of the second
    // word.
    m.ini(file("1F42B3D1\n"));
    ASSERT_EQ(m.count(), 1);
    EXPECT_TRUE(m.table[0].resel);
    EXPECT_EQ(m.table[0].packed1 & 2u, 2u);
}

TEST_F(Signature_Manager_Test, MissingFileLeavesTableAndLogsNothing) {
    SIGNATURE_MANAGER m;
    // Pushed first, to show that a failed load does not empty the table.
    m.push_file(at(900, 1));
    m.ini((dir / "none.dat").string());
    EXPECT_FALSE(m.file_loaded);
    EXPECT_EQ(m.count(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "MY_LOG.log"));
}

// A request below the lowest entry gets the lowest, so 800 gives the 900 entry. 1199 gives the
// 1000 entry although 1200 is nearer.
TEST_F(Signature_Manager_Test, GetPicksTheHighestNotAbove) {
    SIGNATURE_MANAGER m;
    EXPECT_EQ(m.get(1234).freq, 1000);  // empty table: the default entry
    EXPECT_EQ(m.get(1234).vref, 43);
    m.push_file(at(900, 1));
    m.push_file(at(1000, 2));
    m.push_file(at(1200, 3));
    EXPECT_EQ(m.get(950).vref, 1);
    EXPECT_EQ(m.get(1000).vref, 2);
    EXPECT_EQ(m.get(800).vref, 1);
    EXPECT_EQ(m.get(5000).vref, 3);
    EXPECT_EQ(m.get(1199).vref, 2);
}

// The entries go in out of order and with 1000 twice, so sorting and dropping both have work to
// do.
TEST_F(Signature_Manager_Test, SaveSortsAndDropsDuplicates) {
    SIGNATURE_MANAGER m;
    m.push_file(at(1200, 3));
    m.push_file(at(1000, 2));
    m.push_file(at(900, 1));
    m.push_file(at(1000, 9));
    m.save("out.dat");
    std::string text = read_file(dir / "out.dat");
    // The table in memory shrinks from four to three as well, not just the file.
    EXPECT_EQ(m.count(), 3);
    EXPECT_NE(text.find("Freq( 900)"), std::string::npos);
    // The first and the last match are the same place, so the line occurs once.
    EXPECT_EQ(text.find("Freq(1000)"), text.rfind("Freq(1000)"));
    EXPECT_LT(text.find("Freq( 900)"), text.find("Freq(1000)"));
    EXPECT_LT(text.find("Freq(1000)"), text.find("Freq(1200)"));
    // and it reads back the same
    SIGNATURE_MANAGER back;
    back.ini((dir / "out.dat").string());
    ASSERT_EQ(back.count(), 3);
    EXPECT_EQ(back.table[2].freq, 1200);
    EXPECT_EQ(back.table[2].vref, 3);
    EXPECT_EQ(back.table[1].vref, 9);  // the entry pushed last replaces the older one
    // a table saved under a relative name is found again under that name,
    // although it went below the output directory
    SIGNATURE_MANAGER by_name;
    by_name.ini("out.dat");
    EXPECT_TRUE(by_name.file_loaded);
    EXPECT_EQ(by_name.count(), 3);
}

TEST_F(Signature_Manager_Test, GarbageDuplicatesAndManyLines) {
    std::string text = "garbage here\n1F42B3D1 00000108\nzz\n";
    for (int i = 0; i < 10000; ++i) text += "1F4159D4 00000000\n";
    SIGNATURE_MANAGER m;
    m.ini(file(text));
    // the garbage line before any word appends the default entry; "zz" appends the entry again
    ASSERT_EQ(m.count(), 10003);
    EXPECT_EQ(m.table[0].freq, 1000);
    EXPECT_EQ(m.table[2].vref, 0x56);
    m.reorder();
    // Both words carry 1000 MHz in their top bits and so does the default entry, so one frequency
    // remains.
    EXPECT_EQ(m.count(), 1);
}

TEST_F(Signature_Manager_Test, EpromSlotsThroughTheModule) {
    auto& mod = add_module(kavex_test::awg_config(7));
    SIGNATURE_MANAGER m;
    m.connection.ini_sn(0x100, 7);
    ASSERT_TRUE(m.connection.is_device_exist());
    m.eprom_mode = true;
    SIGNATURE s;
    s.freq = 2500;
    s.vref = 0x11;
    s.datan = 0x22;
    s.tc[0] = s.tc[2] = true;
    m.push(s);
    // In EPROM mode push() leaves the table in memory empty.
    EXPECT_EQ(m.count(), 0);
    // Leaves the packets of save() alone in the transcript, so exactly one can be expected.
    bus->clear_transcript();
    m.save("ignored.dat");
    EXPECT_FALSE(std::filesystem::exists(dir / "ignored.dat"));
    EXPECT_EQ(read_file(dir / "MY_LOG.log").rfind("EPROM Signature Save:\nFreq( 2500) -- ", 0), 0u);
    auto out = ep1_out();
    ASSERT_EQ(out.size(), 1u);
    // The third byte is the slot, 2500 / 100 = 25 = 0x19. Then come vref, datan, 04 for the
    // default ate, the default delay 8, and 05 for tc[0] and tc[2] (1 + 4).
    EXPECT_EQ(kavex_test::hex(out[0]), "C8 F5 19 11 22 04 08 05 00 00 00");
    const auto& slot = mod.state<DOZ::Sim::Sim_Signature_State>().slots[25];
    EXPECT_EQ(slot[0], 0x11);
    EXPECT_EQ(slot[4], 0x05);

    bus->clear_transcript();
    SIGNATURE& got = m.get(2550);
    EXPECT_EQ(kavex_test::hex(ep1_out().at(0)), "C8 F6 19");
    // 2550 falls into slot 25 too, and the answer carries the slot's own 2500, not the frequency
    // asked for.
    EXPECT_EQ(got.freq, 2500);
    EXPECT_EQ(got.vref, 0x11);
    EXPECT_TRUE(got.tc[0] && got.tc[2] && !got.tc[1]);
}

TEST_F(Signature_Manager_Test, ReportListsFileAndEpromSignatures) {
    add_module(kavex_test::awg_config(7));
    SIGNATURE_MANAGER m;
    m.connection.ini_sn(0x100, 7);
    m.eprom_sgn_exist_set(true);
    write_file(dir / "awg_SGN_007.dat", "1F42B3D1 00000108\n");
    auto cwd = std::filesystem::current_path();
    // ini("awg", 7) opens "awg_SGN_007.dat" relative to the working directory, so the test moves
    // there and goes back afterwards, as the setting holds for the whole process.
    std::filesystem::current_path(dir.path());
    m.ini("awg", 7);
    std::filesystem::current_path(cwd);
    std::string log = read_file(dir / "awg_SN007_SGN.log");
    EXPECT_EQ(log.rfind("Open signature file: awg_SGN_007.dat\nTotal File Signatures:\nFreq( 1000) -- 1F42B3D1 00000108; ", 0), 0u);
    EXPECT_NE(log.find("\nEprom Signatures:\nFreq(    0) -- "), std::string::npos);
    EXPECT_NE(log.find("Freq(12700) -- "), std::string::npos);
}

TEST_F(Signature_Manager_Test, FileInAFolderGivenWithBackslashes) {
    std::filesystem::create_directories(dir / "cal" / "sgn");
    write_file(dir / "cal" / "sgn" / "awg_SGN_012.dat", "1F42B3D1 00000108\n");
    SIGNATURE_MANAGER m;
    // Mixes both separators: the backslash must be taken as one even where the platform treats it
    // as an ordinary character.
    std::string folder = (dir / "cal").string() + "\\sgn";
    m.ini(folder, "awg", 12);
    ASSERT_TRUE(m.file_loaded);
    ASSERT_EQ(m.count(), 1);
    EXPECT_EQ(m.table[0].vref, 0x56);
    // The log goes to the output directory, not next to the signature file.
    EXPECT_NE(read_file(dir / "awg_SN012_SGN.log").find("Total File Signatures:\nFreq( 1000) -- "), std::string::npos);
}

TEST_F(Signature_Manager_Test, LongHighByteLinesOverflowingWordsAndOneWordLines) {
    // A 10 000-byte line of bytes above 127 (longer than the 4096-byte
    // reader buffer), a first word of nine digits, then a one-word line that
    // keeps the second word of the line before.
    const std::string text = std::string(10000, '\xE9') + "\n" + "11F42B3D1 00000108 ; nine digits\n" + "1F4159D4\n";
    SIGNATURE_MANAGER m;
    m.ini(file(text));
    // One entry per line: the long line is not split into several by the reader's buffer.
    ASSERT_EQ(m.count(), 3);
    EXPECT_EQ(m.table[0].vref, 43);  // the default entry, appended for the garbage line
    EXPECT_EQ(m.table[1].packed0, 0x1F42B3D1u);  // the low 32 bits of the long word
    EXPECT_EQ(m.table[1].vref, 0x56);
    EXPECT_EQ(m.table[2].freq, 1000);
    EXPECT_EQ(m.table[2].vref, 43);
    EXPECT_EQ(m.table[2].datan, 58);
    EXPECT_TRUE(m.table[2].ate);
    EXPECT_FALSE(m.table[2].resel);
    EXPECT_TRUE(m.table[2].dll);            // from 00000108 on the line before
    EXPECT_EQ(m.table[2].intnp_delay, 8);
    EXPECT_EQ(m.table[2].packed1, 0x108u);
}
