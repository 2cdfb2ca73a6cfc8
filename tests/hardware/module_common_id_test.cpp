/*
 * Tests the module ID record on its way from a text file to two 64-byte packets and back. A file
 * is parsed into a Module_ID_Record, id_packet1 and id_packet2 lay the record out as bytes, and a
 * byte substitution encodes the packets for the EEPROM. Reading reverses the order: decode first,
 * then id_read_packet1 and id_read_packet2 fill a record. Malformed text, over-long values and the
 * printed report are covered as well.
 */
#include <gtest/gtest.h>

#include <set>

#include "common/temp_dir.h"
#include "hardware/module_common_id.h"
#include "support/fatal.h"

using namespace DOZ;
using kavex_test::read_file;
using kavex_test::write_file;

namespace {

// Supplies a temporary directory and a loader that keeps the parser's log for inspection.
class Module_ID_Test : public kavex_test::Temp_Dir_Test {
protected:
    // Writes "<dir>/m.id" and reads it into a fresh record.
    Module_ID_Record load(const std::string& text) {
        // id_read_file takes the path without its extension and adds ".id" itself, so the file is
        // written as m.id but passed as m.
        write_file(dir / "m.id", text);
        Module_ID_Record r;
        MY_LOG log;
        log.set_name("id");
        id_read_file(r, (dir / "m").string(), log);
        // The log is closed before its file is read back, so that the text is complete. Each load
        // replaces log_text.
        log.close();
        log_text = read_file(dir / "id.log");
        return r;
    }
    std::string log_text;
};

// Copies raw packet bytes, zeros included, so padding can be compared too. The caller must keep at
// + n within the packet.
std::string bytes(const ID_Packet& p, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(p.data()) + at, n);
}

}  // namespace

TEST(Module_ID_Substitution, IsAPermutationWithItsInverse) {
    std::set<uint8_t> images;
    int fixed = 0;
    for (int b = 0; b < 256; ++b) {
        uint8_t e = eprom_id_encode(static_cast<uint8_t>(b));
        images.insert(e);
        fixed += e == b;
        EXPECT_EQ(eprom_id_decode(e), b);
    }
    // 256 inputs with 256 different images means no two bytes share a code, which is what makes
    // decoding possible.
    EXPECT_EQ(images.size(), 256u);
    EXPECT_LT(fixed, 8);  // a substitution, not the identity
    ID_Packet p{};
    for (size_t i = 0; i < 64; ++i) p[i] = static_cast<uint8_t>(i * 5);
    ID_Packet q = p;
    eprom_id_encode(q);
    EXPECT_NE(q, p);
    eprom_id_decode(q);
    EXPECT_EQ(q, p);
}

TEST_F(Module_ID_Test, ModelOnlyGivesTheDefaults) {
    auto r = load("model = X1\n");
    ID_Packet p1 = id_packet1(r), p2 = id_packet2(r);
    ID_Packet e1{};
    // The eight-character pilot fills bytes 0 to 7 and the model starts at byte 8. Bytes not set
    // below stay zero, and the key sits in the last two bytes, low byte first.
    std::string head = std::string("KaVeXiNcX1");
    for (size_t i = 0; i < head.size(); ++i) e1[i] = static_cast<uint8_t>(head[i]);
    e1[62] = EPROM_ID_DEFAULT_KEY & 0xFF;
    e1[63] = EPROM_ID_DEFAULT_KEY >> 8;
    EXPECT_EQ(p1, e1);
    // Company and alias each own 32 bytes, padded with zeros: 10 + 22 and 14 + 18.
    EXPECT_EQ(bytes(p2, 0, 32), std::string("Kavex Inc.") + std::string(22, '\0'));
    EXPECT_EQ(bytes(p2, 32, 32), std::string("Generic Module") + std::string(18, '\0'));
    EXPECT_NE(log_text.find("EPROM ID File: " + (dir / "m").string() + ".id\n"), std::string::npos);
    // Without an fpga_dna line the parser writes no DNA line to the log.
    EXPECT_EQ(log_text.find("DNA"), std::string::npos);
}

TEST_F(Module_ID_Test, FieldsTravelAsTheRecordSays) {
    auto r = load(
        "model = ABCDEFGHIJKLMNOPQRST\n"   // 20 characters
        "company = Acme\n"
        "alias = " + std::string(40, 'a') + "\n"
        "sn = 258\n"
        "year = 10\n"
        "month = 3\n"
        "date = 7\n"
        "build = 300\n"
        "build_sub = 2\n"
        "cat = 5\n"
        "cat_sub = 6\n"
        "cat_aux = 7\n"
        "option = 34 12\n"
        "fpga_dna = 01 02 03 04 05 06 07 08\n"
        "configuration = a0 B1 c2 d3 e4 f5 06 17 ; comment\n"
        "key = 4660\n");
    ID_Packet p1 = id_packet1(r), p2 = id_packet2(r);
    EXPECT_EQ(bytes(p1, 8, 16), "ABCDEFGHIJKLMNOP");  // no terminator
    // Two-byte numbers go low byte first: sn 258 is 0x0102, sent as 02 01, and build 300 is
    // 0x012C, sent as 2C 01. The option is given in the file as bytes and keeps their order.
    EXPECT_EQ(bytes(p1, 24, 14), std::string("\x02\x01\x0a\x00\x03\x07\x2c\x01\x02\x05\x06\x07\x34\x12", 14));
    EXPECT_EQ(bytes(p1, 38, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    EXPECT_EQ(bytes(p1, 46, 8), std::string("\xa0\xb1\xc2\xd3\xe4\xf5\x06\x17", 8));
    // Bytes 54 to 61 are zero filler in front of the key, 4660 or 0x1234.
    EXPECT_EQ(bytes(p1, 54, 10), std::string("\0\0\0\0\0\0\0\0\x34\x12", 10));
    // The alias has 40 characters in the file and is cut to its 32-byte field, again with no
    // terminator.
    EXPECT_EQ(bytes(p2, 32, 32), std::string(32, 'a'));
    EXPECT_NE(log_text.find("DNA: 01 02 03 04 05 06 07 08 \n"), std::string::npos);
    EXPECT_NE(log_text.find("Configurationj: A0 B1 C2 D3 E4 F5 06 17 \n"), std::string::npos);

    // Read back through the substitution.
    eprom_id_encode(p1);
    eprom_id_encode(p2);
    eprom_id_decode(p1);
    eprom_id_decode(p2);
    Module_ID_Record back;
    id_read_packet1(back, p1);
    id_read_packet2(back, p2);
    EXPECT_EQ(back.pilot, "KaVeXiNc");
    EXPECT_EQ(back.model, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(back.sn, 258u);
    // The packet carries the year as an offset, and reading adds 2000 to the stored 10.
    EXPECT_EQ(back.year, 2010);
    // Just the low byte of the build number survives reading: 300 AND 0xFF is 44.
    EXPECT_EQ(back.build, 44);
    EXPECT_EQ(back.option, 0x1234u);
    EXPECT_EQ(back.key, 0x1234u);
    EXPECT_EQ(back.company, "Acme");
    EXPECT_EQ(back.alias, std::string(32, 'a'));
}

TEST_F(Module_ID_Test, ReportLines) {
    Module_ID_Record r;
    r.pilot = "KaVeXiNc";
    r.model = "M1";
    r.sn = 12;
    // The report prints the record as it stands, so the year is given in full here and not as the
    // offset used in files.
    r.year = 2010, r.month = 3, r.date = 7, r.build = 4, r.build_sub = 2;
    // The option is printed low byte first, 0x12AB as "AB 12", while the key is printed as one
    // number.
    r.cat = 1, r.cat_sub = 2, r.cat_aux = 3, r.option = 0x12AB, r.key = 0xBEEF;
    r.fpga_dna = {0xde, 0xad, 0, 1, 2, 3, 4, 0xff};
    r.company = "Co", r.alias = "Al";
    MY_LOG log;
    log.set_name("rep");
    id_report(r, log);
    log.close();
    EXPECT_EQ(read_file(dir / "rep.log"),
              "Pilot: .K.a.V.e.X.i.N.c\n"
              "Model\t\t: M1\n"
              "SN\t\t\t: 12\n"
              "Date\t\t: 2010:03:07\n"
              "Build\t\t: EB04_02\n"
              "CAT\t\t: 01.02.03\n"
              "Option\t\t: AB 12\n"
              "FPGA DNA\t: de ad 00 01 02 03 04 ff\n"
              "KEY:   BEEF\n" +
                  std::string(80, '-') + "\nCompany: Co\nAlias:   Al\n" + std::string(80, '=') + "\n");
}

TEST_F(Module_ID_Test, BadIdFiles) {
    // "cat_sub" before "cat": the "cat" lookup lands on the wrong line.
    auto r = load("cat_sub = 4\ncat = 3\n");
    EXPECT_EQ(r.cat, 0);
    EXPECT_EQ(r.cat_sub, 4);

    struct Case {
        const char* line;
        std::array<uint8_t, 8> dna;
    } cases[] = {
        {"fpga_dna = 01 zz 03 04 05 06 07 08\n", {1, 0, 0, 0, 0, 0, 0, 0}},  // stops at the bad byte
        {"fpga_dna = 123 4\n", {0x12, 0x03, 0x04, 0, 0, 0, 0, 0}},            // two digits per byte
        {"fpga_dna =\n", {}},
        {"fpga_dna", {}},                                                    // key ends the file: absent
    };
    // Each load starts from a fresh record, so bytes after the point where parsing stops are zero
    // and not left over from the previous case.
    for (const auto& c : cases) EXPECT_EQ(load(c.line).fpga_dna, c.dna) << c.line;

    r = load("model = " + std::string(5000, 'M') + "\nsn = 12abc\nyear = x9\nmonth = -3\nkey = 99999999999\n");
    EXPECT_EQ(r.model->size(), 1020u);  // the value buffer's 1023 characters less " = "
    // The record keeps the long model; the cut to 16 characters happens when the packet is built.
    EXPECT_EQ(bytes(id_packet1(r), 8, 16), std::string(16, 'M'));
    // Numbers are read up to the first character that does not fit, so "12abc" gives 12 and "x9"
    // gives 0. Too large a key stops at 0x7FFFFFFF, and its low 16 bits fill the packet field with
    // FF FF.
    EXPECT_EQ(r.sn, 12u);
    EXPECT_EQ(r.year, 0);
    EXPECT_EQ(r.month, -3);
    EXPECT_EQ(r.key, 0x7FFFFFFFu);
    EXPECT_EQ(bytes(id_packet1(r), 62, 2), "\xff\xff");
}

// A missing ID file does not yield an empty record: the read ends in a Fatal_Error that the caller
// has to expect.
TEST_F(Module_ID_Test, MissingFileEndsThroughFatal) {
    Module_ID_Record r;
    MY_LOG log;
    EXPECT_THROW(id_read_file(r, (dir / "none").string(), log), Fatal_Error);
}
