// The files an AWG module writes: the download's memory dump and the
// firmware data arrays.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "e2e/awg_fixture.h"

namespace kavex_test {
namespace {

class Awg_Files_Test : public Awg_Test {
protected:
    // CONSTANT 0xABC with markers of width 0 on the 3-RAM model: RAM 0 holds
    // 0x3CABC and RAM 1 0x2AABC at every word; RAM 2 0x4ABC while INT1 is set
    // (word indices 0 to 3), 0xABC after.
    void constant_abc(uint32_t data_length) {
        // open creates awg, so the wave record can only be reached after it. In the values above,
        // 0x3C is the low six bits of 0xABC and 0x2A the high six, both shifted up to bit 12.
        open(awg_model(0x1000, false));
        DOZ::WF& r = *awg->wave.wf;
        r.code = DOZ::CONSTANT;
        r.para_u[0] = 0xABC;
        r.data_length = data_length;
        for (auto& m : r.marker) m.width = 0;
    }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST_F(Awg_Files_Test, MemoryDumpListsEveryWordOfEveryRamWithItsBits) {
    constant_abc(0x20);  // 8 words
    awg->common.memory_dump = true;
    awg->dump_data();
    const auto l = lines_of(read_file(dir / "AWG_009.dat"));
    ASSERT_EQ(l.size(), 3u * 9u);
    EXPECT_EQ(l[0], "**************** RAM[A] ***************");
    EXPECT_EQ(l[1], "000000 03CABC 11 1100 1010 1011 1100");
    EXPECT_EQ(l[8], "000007 03CABC 11 1100 1010 1011 1100");
    EXPECT_EQ(l[9], "**************** RAM[B] ***************");
    EXPECT_EQ(l[10], "000000 02AABC 10 1010 1010 1011 1100");
    EXPECT_EQ(l[18], "**************** RAM[C] ***************");
    EXPECT_EQ(l[19], "000000 004ABC 00 0100 1010 1011 1100");
    EXPECT_EQ(l[23], "000004 000ABC 00 0000 1010 1011 1100");
}

// The first download has to run before the flag is set, to show that no file appears without it.
// The second cannot make its file, yet it ends with progress 100 and 8 words in RAM 2.
TEST_F(Awg_Files_Test, NoDumpWithoutTheFlagOrWhenTheFileCannotBeMade) {
    constant_abc(0x20);
    awg->dump_data();
    EXPECT_FALSE(std::filesystem::exists(dir / "AWG_009.dat"));
    awg->common.memory_dump = true;
    awg->common.set_dump_directory("no/such/folder");
    awg->dump_data();
    EXPECT_EQ(awg->progress, 100u);
    EXPECT_EQ(memory().page_words(2, 0).size(), 8u);
}

TEST_F(Awg_Files_Test, FirmwareDataPutsSixWordsALineAfterTheFirstFive) {
    constant_abc(7 * 4);  // 7 words
    awg->fw_data();
    const std::string a = "0xBC, 0xCA, 0xC0";  // pack(0x3CABC) = 0xC0CABC
    const std::string b = "0xBC, 0xAA, 0x80";  // pack(0x2AABC) = 0x80AABC
    const std::string c1 = "0xBC, 0x4A, 0x00", c0 = "0xBC, 0x0A, 0x00";
    // Rebuilds the text of one array: the break before word 5 leaves five words on the first line,
    // and seven words are enough to show it. The whole file is compared, so spacing and array
    // order count too.
    auto array = [](const char* name, const std::string w[7]) {
        std::string s = std::string("BYTE\txdata\t") + name + "[] = {";
        for (int i = 0; i < 7; ++i) s += (i == 5 ? ", \n\t" : i ? " , " : "") + w[i];
        return s + "\t};\n\n";
    };
    const std::string wa[7] = {a, a, a, a, a, a, a};
    const std::string wb[7] = {b, b, b, b, b, b, b};
    const std::string wc[7] = {c1, c1, c1, c1, c0, c0, c0};
    EXPECT_EQ(read_file(dir / "AWG_FW.dat"),
              array("RAMA_DATA_L", wa) + array("RAMB_DATA_L", wb) + array("RAMC_DATA_L", wc));
}

// Bytes of the array `name` in a firmware data file.
std::vector<uint32_t> array_words(const std::string& text, const std::string& name) {
    // An array that is not in the text gives an empty list, which differs from the 8 words of a
    // downloaded page.
    std::vector<uint32_t> out;
    const auto at = text.find(name + "[] = {");
    if (at == std::string::npos) return out;
    const auto end = text.find("};", at);
    std::vector<uint32_t> bytes;
    for (auto p = text.find("0x", at); p != std::string::npos && p < end; p = text.find("0x", p + 2))
        bytes.push_back(static_cast<uint32_t>(std::stoul(text.substr(p + 2, 2), nullptr, 16)));
    // Three bytes make one stream word, low byte first: 0xBC, 0xCA, 0xC0 gives 0xC0CABC. Bytes
    // short of a full triple are dropped.
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) out.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16);
    return out;
}

TEST_F(Awg_Files_Test, FirmwareDataOfTheSixteenSampleModelHoldsBothHalvesAsDownloaded) {
    open(awg_model(0x1800, true));
    DOZ::WF& r = *awg->wave.wf;
    r.code = DOZ::SIN_AB;
    r.para_u[0] = 5;
    r.para_u[1] = 96;
    r.data_length = 16 * 8;  // 8 words in both
    awg->dump_data();
    awg->fw_data();
    const std::string text = read_file(dir / "AWG_FW.dat");
    // Twelve arrays, one for each RAM and half. This model has its INTNP mark in bit 0 of RAM 2,
    // high half, so only that bit is masked before comparing.
    for (int h = 0; h < 2; ++h)
        for (int ram = 0; ram < 6; ++ram) {
            const std::string name = std::string("RAM") + char('A' + ram) + "_DATA_" + (h ? 'H' : 'L');
            SCOPED_TRACE(name);
            std::vector<uint32_t> memory_words = memory().page_words(ram, 8, h);
            // The download's INTNP marks are not part of the data.
            if (ram == 2 && h == 1)
                for (auto& w : memory_words) w &= ~1u;
            EXPECT_EQ(array_words(text, name), memory_words);
        }
}

}  // namespace
}  // namespace kavex_test
