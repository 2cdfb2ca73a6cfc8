// Memory words of every layout: the worked words, the masks, the control bits, and a
// round trip through the inverse of each layout (written here from the layout tables
// independently of the library's copy).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "wave_fixture.h"

using namespace DOZ;
using wave_test::Wave_Test;

namespace {

constexpr uint32_t id_3ram = 0x1000, id_4bit = 2, id_8 = 0x1400, id_2ch = 0x1700, id_16 = 0x1800;

// Inverse tables: for each layout, each RAM, the source of bits 17..0.
const std::map<std::string, std::vector<std::string>> inverse_rows = {
    {"8",
     {"S3.1 S6.1 S2.1 S5.1 S1.1 S4.1 S0.1 S7.2 S3.2 S6.2 S2.2 S5.2 S1.2 S4.2 S0.2 S7.3 S3.3 S6.3",
      "S4.7 S1.7 S5.7 S2.7 S6.7 S3.7 S7.7 S0.6 S4.6 S1.6 S5.6 S2.6 S6.6 S3.6 S7.6 S0.5 S4.5 S1.5",
      "S3.10 S6.10 S2.10 S5.10 S1.10 S4.10 S0.10 S7.11 S3.11 S6.11 S2.11 S5.11 S1.11 S4.11 S0.11 M2 1 1",
      "S7.0 S3.0 S6.0 S2.0 S5.0 S1.0 S4.0 S0.0 S7.1 S2.3 S5.3 S1.3 S4.3 S0.3 S7.4 S3.4 S6.4 S2.4",
      "S0.8 S4.8 S1.8 S5.8 S2.8 S6.8 S3.8 S7.8 S0.7 S5.5 S2.5 S6.5 S3.5 S7.5 S0.4 S4.4 S1.4 S5.4",
      "S7.9 S3.9 S6.9 S2.9 S5.9 S1.9 S4.9 S0.9 S7.10 1 1 1 1 1 W 0 M0 M1"}},
    {"2ch",
     {"A2.2 A1.2 A0.2 A3.3 A2.3 A1.3 A0.3 A3.4 A2.4 A1.4 A0.4 A3.5 A2.5 A1.5 A0.5 A3.6 A2.6 A1.6",
      "B1.3 B2.3 B3.3 B0.2 B1.2 B2.2 B3.2 B0.1 B1.1 B2.1 B3.1 B0.0 B1.0 B2.0 B3.0 A0.11 A1.11 A2.11",
      "B2.8 B1.8 B0.8 B3.9 B2.9 B1.9 B0.9 B3.10 B2.10 B1.10 B0.10 B3.11 B2.11 B1.11 B0.11 M2 1 1",
      "A3.0 A2.0 A1.0 A0.0 A3.1 A2.1 A1.1 A0.1 A3.2 A0.6 A3.7 A2.7 A1.7 A0.7 A3.8 A2.8 A1.8 A0.8",
      "B0.5 B1.5 B2.5 B3.5 B0.4 B1.4 B2.4 B3.4 B0.3 A3.11 A0.10 A1.10 A2.10 A3.10 A0.9 A1.9 A2.9 A3.9",
      "B3.6 B2.6 B1.6 B0.6 B3.7 B2.7 B1.7 B0.7 B3.8 1 1 1 1 1 1 0 M0 M1"}},
    {"16L",
     {"S11.1 1 S3.1 S10.1 S2.1 S1.1 S0.1 S3.2 S10.2 S1.2 S8.2 S3.3 S2.3 S9.3 S1.3 S0.3 S11.4 S2.4",
      "S2.8 S11.8 S0.7 S1.7 S9.7 S2.7 S3.7 S8.6 S1.6 S10.6 S3.6 S0.5 S1.5 S2.5 S10.5 S3.5 S0.4 S1.4",
      "S1.8 S0.8 S3.9 S10.9 S2.9 S1.9 S0.9 S3.10 S10.10 S1.10 S8.10 S3.11 S2.11 S9.11 S1.11 S8.11 S15.11 S0.11",
      "S15.1 1 S7.1 S14.1 S6.1 S5.1 S4.1 S7.2 S14.2 S5.2 S12.2 S7.3 S6.3 S13.3 S5.3 S4.3 S15.4 S6.4",
      "S6.8 S15.8 S4.7 S5.7 S13.7 S6.7 S7.7 S12.6 S5.6 S14.6 S7.6 S4.5 S5.5 S6.5 S14.5 S7.5 S4.4 S5.4",
      "S5.8 S4.8 S7.9 S14.9 S6.9 S5.9 S4.9 S7.10 S14.10 S5.10 S12.10 S7.11 S6.11 S13.11 S5.11 S12.11 1 S4.11"}},
    {"16H",
     {"1 1 1 1 1 S9.1 S8.1 S11.2 S2.2 S9.2 S0.2 S11.3 S10.3 1 1 S8.3 S3.4 S10.4",
      "S10.8 S3.8 S8.7 1 1 S10.7 S11.7 S0.6 S9.6 S2.6 S11.6 S8.5 S9.5 1 1 S11.5 S8.4 S9.4",
      "S9.8 S8.8 S11.9 1 1 S9.9 S8.9 S11.10 S2.10 S9.10 S0.10 S11.11 S10.11 1 1 1 I1 0",
      "1 1 1 1 1 S13.1 S12.1 S15.2 S6.2 S13.2 S4.2 S15.3 S14.3 1 1 S12.3 S7.4 S14.4",
      "S14.8 S7.8 S12.7 1 1 S14.7 S15.7 S4.6 S13.6 S6.6 S15.6 S12.5 S13.5 1 1 S15.5 S12.4 S13.4",
      "S13.8 S12.8 S15.9 1 1 S13.9 S12.9 S15.10 S6.10 S13.10 S4.10 S15.11 S14.11 1 1 M2 M1 M0"}},
};

// Splits on any run of blanks, so token k of a row always describes bit 17 - k.
std::vector<std::string> tokens(const std::string& row) {
    std::istringstream in(row);
    std::vector<std::string> t;
    for (std::string s; in >> s;) t.push_back(s);
    return t;
}

// Recovered bits: sample (channel letter, slot) -> bit -> value, from the words of one
// word index (words[ram]).
using Recovered = std::map<std::pair<char, int>, std::map<int, uint32_t>>;

// Reads one word per RAM against its table row. A token without a dot is either a fixed 1 or 0,
// checked on the spot, or a control bit, put into controls by name. A token such as S11.4 names
// bit 4 of slot 11, and its value goes into out. Both maps are added to, not cleared, so two calls
// can build up one result.
void unpack_table(const std::vector<std::string>& rows, const std::vector<uint32_t>& words, Recovered& out,
                  std::map<std::string, uint32_t>& controls) {
    for (size_t ram = 0; ram < rows.size(); ++ram) {
        const std::vector<std::string> t = tokens(rows[ram]);
        EXPECT_EQ(t.size(), 18u);
        for (size_t k = 0; k < t.size(); ++k) {
            // The leftmost token is the top bit: in the first row of "8", S3.1 at k = 0 is read
            // from bit 17 of RAM 0.
            const uint32_t v = (words[ram] >> (17 - k)) & 1u;
            const std::string& s = t[k];
            const size_t dot = s.find('.');
            if (dot == std::string::npos) {
                if (s == "1" || s == "0") {
                    EXPECT_EQ(v, s == "1" ? 1u : 0u) << "ram " << ram << " bit " << 17 - k;
                } else {
                    controls[s] = v;
                }
                continue;
            }
            const int slot = std::stoi(s.substr(1, dot - 1));
            const int bit = std::stoi(s.substr(dot + 1));
            auto& cell = out[{s[0], slot}];
            if (cell.count(bit)) {
                EXPECT_EQ(cell[bit], v) << "duplicate " << s;  // stored twice: same value
            }
            cell[bit] = v;
        }
    }
}

}  // namespace

class Packing_Test : public Wave_Test {
protected:
    // Codes played: user data of the channel, so any 12-bit pattern can be placed.
    std::vector<uint32_t> random_codes(size_t n, uint32_t seed) {
        // A fixed seed makes the codes the same on each run, so a failure can be repeated.
        std::mt19937 rng(seed);
        std::vector<uint32_t> v(n);
        for (uint32_t& x : v) x = rng() & 0xFFF;
        return v;
    }
    // Reads the first words of one RAM in address order, with whatever records, masks and half are
    // set on the generator at the time of the call.
    std::vector<uint32_t> pass(uint32_t ram, uint32_t words) {
        std::vector<uint32_t> out;
        for (uint32_t w = 0; w < words; ++w) out.push_back(g->wave_function(ram, w));
        return out;
    }
};

TEST_F(Packing_Test, ThreeRamTestPatternAndConstantWords) {
    module.id = id_3ram;
    record(TEST_PATTERN, 64);
    // Word 77 would start at address 308, well past the 64 samples recorded, and the pattern is
    // expected there too.
    for (uint32_t w : {0u, 1u, 77u}) {
        EXPECT_EQ(g->wave_function(0, w), 0x3F000u);
        // Results are compared whole, not cut to 18 bits: 0x58555 has bit 18 set and 0xAAAAA has
        // bit 19 set.
        EXPECT_EQ(g->wave_function(1, w), 0x58555u);
        EXPECT_EQ(g->wave_function(2, w), 0xAAAAAu);
    }
    Wave_Record& r = record(CONSTANT, 4 * 0x2000);
    r.para_u[0] = 0xABC;
    // With zero width no marker is ever on, which leaves bit 14 as the only control bit that can
    // appear in RAM 2 below.
    for (Wave_Marker& m : r.marker) m.width = 0;
    for (uint32_t w : {0u, 3u, 4u, 0x400u, 0x401u, 0x1FFFu}) {
        // RAM 0 holds sample 0 in bits 11..0 and the low six bits of sample 1 above it; RAM 1
        // holds sample 2 and the high six. 0xABC splits into 0x3C and 0x2A, hence 0x3CABC and
        // 0x2AABC.
        EXPECT_EQ(g->wave_function(0, w), 0x3CABCu) << w;
        EXPECT_EQ(g->wave_function(1, w), 0x2AABCu) << w;
        // Bit 14 is set for addresses below 16 and above 0x1000. Word 4 starts at 16 and word
        // 0x400 at exactly 0x1000, so both are clear; word 0x401 starts at 0x1004 and is set.
        EXPECT_EQ(g->wave_function(2, w), (w < 4 || w >= 0x401) ? 0x4ABCu : 0xABCu) << w;
    }
    // This layout has RAMs 0 to 2 only, and a RAM number past them reads as 0.
    EXPECT_EQ(g->wave_function(3, 5), 0u);
}

TEST_F(Packing_Test, ThreeRamControlBitsAndMasks) {
    module.id = id_3ram;
    Wave_Record& r = record(CONSTANT, 4 * 0x2000);
    r.para_u[0] = 0xABC;
    r.marker[0] = {8, 4, true, false};    // word 2 only (address 8)
    r.marker[1] = {20, 1, true, false};   // address 20 is word 5
    r.marker[2] = {0, 0xFFFFFFFF, true, false};
    // Address 8 lies in marker 0 (bit 13) and marker 2 (bit 17), and is below 16, which sets bit
    // 14. Bit 16 stays clear because marker 1 starts at 20.
    EXPECT_EQ(g->control_bits(8, CONSTANT), (1u << 13) | (1u << 14) | (1u << 17));
    EXPECT_EQ(g->wave_function(2, 2), 0xABCu | (1u << 13) | (1u << 14) | (1u << 17));
    // Word 5 starts at address 20: marker 1 comes on, marker 0 has ended at 12, and bit 14 is off
    // from address 16.
    EXPECT_EQ(g->wave_function(2, 5), 0xABCu | (1u << 16) | (1u << 17));
    // Start 20 and width 1 cover address 20 alone.
    EXPECT_EQ(g->marker2(21), 0u);
    // This mask works on sample 1 before it is split between the RAMs. 0xABC & 0x0F0 is 0x0B0: its
    // low six bits are 0x30 in RAM 0, and the rest, 0x080, shifted left by 6 gives 0x2000 in RAM
    // 1. Samples 0 and 2 keep 0xABC.
    g->mask_bank[1] = 0x0F0;
    g->mask_ram[0] = 0x3FFFF;
    EXPECT_EQ(g->wave_function(0, 9), 0xABCu | (0x30u << 12));
    EXPECT_EQ(g->wave_function(1, 9), 0xABCu | (0x080u << 6));
    g->mask_ram[2] = 0;  // the control bits are not masked
    EXPECT_EQ(g->wave_function(2, 5), (1u << 16) | (1u << 17));
}

TEST_F(Packing_Test, UserDefinedMarkersComeFromTheControlWords) {
    module.id = id_3ram;
    module.user_data[0] = std::vector<uint32_t>(16, 0x123);
    Wave_Record& r = record(USER_DEFINED, 16);
    r.marker[0] = {0, 100, true, false};  // ignored for user data
    EXPECT_EQ(g->wave_function(2, 1), 0x123u | (1u << 14));  // I1 only
    module.user_control[0] = std::vector<uint32_t>(16, 0);
    // Index 4 is the first address of word 1. Bits 0, 1 and 2 of the control word come out as bits
    // 13, 16 and 17.
    module.user_control[0][4] = 0x7;
    EXPECT_EQ(g->wave_function(2, 1), 0x123u | (1u << 13) | (1u << 14) | (1u << 16) | (1u << 17));
    // The data ends at address 15, so address 16 reads as marker off instead of indexing past the
    // vector.
    EXPECT_EQ(g->marker_bit(0, 16, USER_DEFINED), 0u);  // beyond the data
}

TEST_F(Packing_Test, FourBitTakesMarkerAndInt1AtTheWordIndex) {
    module.id = id_4bit;
    Wave_Record& r = record(CONSTANT, 4 * 0x2000);
    r.para_u[0] = 0xA5C;
    r.marker[0] = {2, 1, true, false};
    g->mask_ram.fill(0);  // no masks in this layout
    // Nibbles placed bit-reversed, four times (shift k = 0..3).
    EXPECT_EQ(g->encode(0xC, 0), 0x11u);
    // Bit 3 - j of the nibble lands on word bits 4j to 4j + 3, one for each of the four equal
    // samples. For 0xC, bits 3 and 2 fill the two lowest groups: 0x00FF.
    EXPECT_EQ(g->wave_function(0, 0) & 0xFFFF, 0x00FFu);  // 0xC = 1100
    EXPECT_EQ(g->wave_function(1, 0) & 0xFFFF, 0xF0F0u);  // 0x5 = 0101
    // RAM 2 has room for code bits 9 and 8 only; bits 11 and 10 of 0xA5C are not stored. The whole
    // word is compared, so no control bit may appear here.
    EXPECT_EQ(g->wave_function(2, 0), 0x0F00u);           // 0x2 = 10, bits 1 and 0 of 0xA
    // The marker covers address 2 only and shows in word 2, since this layout looks markers up by
    // word index and not by the word's first sample.
    EXPECT_EQ(g->wave_function(0, 2) >> 17, 1u);
    EXPECT_EQ(g->wave_function(0, 8) >> 17, 0u);  // address 8 is not looked at
    // The limits 16 and 0x1000 also apply to the word index here, so the bit is on for sixteen
    // words rather than four.
    EXPECT_EQ(g->wave_function(1, 15) >> 16, 1u);
    EXPECT_EQ(g->wave_function(1, 16) >> 16, 0u);
    EXPECT_EQ(g->wave_function(1, 0x1001) >> 16, 1u);
}

TEST_F(Packing_Test, EightSampleConstantBits) {
    module.id = id_8;
    // 0x1000 words of eight samples, so that words on both sides of 0x800 lie inside the waveform.
    record(CONSTANT, 8 * 0x1000);
    for (uint32_t w : {0u, 0x7FFu, 0x800u, 0xFFFu}) {
        // Bit 3 of RAM 5 is the W entry of the "8" table: 0 for words below 0x800 and 1 from there
        // on.
        EXPECT_EQ((g->wave_function(5, w) >> 3) & 1u, w >= 0x800 ? 1u : 0u) << w;
        EXPECT_EQ(g->wave_function(2, w) & 3u, 3u);
        EXPECT_EQ((g->wave_function(5, w) >> 4) & 0x1F, 0x1Fu);
    }
    // The constant ones pass through the RAM mask, unlike the control bits of the 3-RAM layout,
    // which survive a mask of 0.
    g->mask_ram[2] = ~3u;
    EXPECT_EQ(g->wave_function(2, 0) & 3u, 0u);
}

TEST_F(Packing_Test, TwoChannelRamsHoldTheirChannels) {
    module.id = id_2ch;
    auto words = [&]() {
        std::vector<uint32_t> v;
        for (uint32_t ram = 0; ram < 6; ++ram) v.push_back(g->wave_function(ram, 3));
        return v;
    };
    // Both channels start from 0x555 and are switched to 0xAAA one at a time. The two are
    // complements, so each stored bit of the switched channel flips and any RAM holding even one
    // of them must change.
    for (Wave_Record* r : {&g->wf_a, &g->wf_b}) {
        r->code = CONSTANT;
        r->data_length = 64;
        r->para_u[0] = 0x555;
    }
    g->wf_b.channel = 1;
    const std::vector<uint32_t> base = words();
    g->wf_a.para_u[0] = 0xAAA;
    std::vector<uint32_t> a = words();
    // RAMs 2 and 5 hold channel B alone, RAMs 0 and 3 channel A alone, and RAMs 1 and 4 a mixture
    // of both.
    for (uint32_t ram : {2u, 5u}) EXPECT_EQ(a[ram], base[ram]) << ram;
    for (uint32_t ram : {0u, 1u, 3u, 4u}) EXPECT_NE(a[ram], base[ram]) << ram;
    g->wf_a.para_u[0] = 0x555;
    g->wf_b.para_u[0] = 0xAAA;
    std::vector<uint32_t> b = words();
    for (uint32_t ram : {0u, 3u}) EXPECT_EQ(b[ram], base[ram]) << ram;
    for (uint32_t ram : {1u, 2u, 4u, 5u}) EXPECT_NE(b[ram], base[ram]) << ram;
    // Markers follow channel B's record.
    g->wf_a.marker[0] = {12, 4, true, false};
    // Bit 1 of RAM 5 is M0. Word 3 starts at address 12, where the marker starts, so only the
    // choice of record decides the bit.
    EXPECT_EQ(g->wave_function(5, 3) & 2u, 0u);
    g->wf_b.marker[0] = {12, 4, true, false};
    EXPECT_EQ(g->wave_function(5, 3) & 2u, 2u);
    // Producing two-channel words must leave the current-record pointer at wf0, or later calls
    // would work on a channel record.
    EXPECT_EQ(g->wf, &g->wf0);
}

TEST_F(Packing_Test, RamMaskClearsWholeWords) {
    struct Case {
        uint32_t id;
        uint32_t rams;
    };
    // The 3-RAM layout is checked for RAMs 0 and 1 only, because RAM 2 carries control bits that
    // the mask leaves in place. The 4-bit layout is left out as it ignores the masks.
    for (Case c : {Case{id_3ram, 2}, Case{id_8, 6}, Case{id_2ch, 6}, Case{id_16, 6}}) {
        module.id = c.id;
        g = std::make_unique<WAVEFORM>(module, log);
        record(SIN_AB, 256);
        // The two-channel layout reads wf_a and wf_b, so they get the same waveform; without it
        // the zeros could come from empty records and prove nothing.
        g->wf_a = g->wf_b = g->wf0;
        g->mask_ram.fill(0);
        for (bool high : {false, true}) {
            g->bws_high = high;
            for (uint32_t ram = 0; ram < c.rams; ++ram)
                for (uint32_t w = 0; w < 16; ++w) EXPECT_EQ(g->wave_function(ram, w), 0u) << c.id << " " << ram;
        }
    }
}

TEST_F(Packing_Test, EveryStoredBitComesBackThroughTheInverseTables) {
    struct Case {
        uint32_t id;
        const char* tables[2];
        uint32_t slots;
    };
    // A case with a second table has its words in two halves, chosen by bws_high. The 3-RAM and
    // 4-bit layouts are unpacked by hand in the loop below. Id 0x2200 has to match the same two
    // tables as id_16.
    const Case cases[] = {{id_3ram, {"", ""}, 4},     {id_4bit, {"", ""}, 4},     {id_8, {"8", ""}, 8},
                          {id_2ch, {"2ch", ""}, 4},   {id_16, {"16L", "16H"}, 16}, {0x2200, {"16L", "16H"}, 16}};
    // The highest word address is 39 * 16 = 624, so W is expected to be 0 throughout and I1 is set
    // only through its "below 16" half.
    constexpr uint32_t W = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        module.id = c.id;
        // Different seeds for the two channels and the control words, so that data taken from the
        // wrong source shows up as a mismatch.
        module.user_data[0] = random_codes(W * c.slots, 1);
        module.user_data[1] = random_codes(W * c.slots, 2);
        module.user_control[0] = random_codes(W * c.slots, 3);
        for (Wave_Record* r : {&g->wf0, &g->wf_a, &g->wf_b}) {
            r->code = USER_DEFINED;
            r->data_length = W * c.slots;
        }
        g->wf_b.channel = 1;
        std::vector<std::vector<uint32_t>> mem;  // [half*6 + ram][w]
        const uint32_t halves = c.tables[1][0] ? 2 : 1;
        const uint32_t rams = layout_rams(c.id);
        for (uint32_t h = 0; h < halves; ++h) {
            // The half has to be chosen before the words are generated, since pass() reads the
            // generator as it stands.
            g->bws_high = h == 1;
            for (uint32_t ram = 0; ram < rams; ++ram) mem.push_back(pass(ram, W));
        }
        for (uint32_t w = 0; w < W; ++w) {
            const uint32_t a = w * c.slots;
            Recovered rec;
            std::map<std::string, uint32_t> ctl;
            if (c.id == id_3ram) {
                const uint32_t r0 = mem[0][w], r1 = mem[1][w], r2 = mem[2][w];
                for (int b = 0; b < 12; ++b) {
                    rec[{'S', 0}][b] = (r0 >> b) & 1;
                    rec[{'S', 2}][b] = (r1 >> b) & 1;
                    rec[{'S', 3}][b] = (r2 >> b) & 1;
                    // Sample 1 is the split one: bits 0 to 5 come from RAM 0 and bits 6 to 11 from
                    // RAM 1, both from word bits 12 to 17.
                    rec[{'S', 1}][b] = b < 6 ? (r0 >> (12 + b)) & 1 : (r1 >> (12 + b - 6)) & 1;
                }
                ctl["M0"] = (r2 >> 13) & 1;
                ctl["I1"] = (r2 >> 14) & 1;
                ctl["M1"] = (r2 >> 16) & 1;
                ctl["M2"] = (r2 >> 17) & 1;
            } else if (c.id == id_4bit) {
                for (uint32_t ram = 0; ram < 3; ++ram)
                    for (int k = 0; k < 4; ++k)
                        for (int j = 0; j < 4; ++j) {
                            const int bit = static_cast<int>(4 * ram) + 3 - j;
                            // RAM 2 with j = 0 or 1 gives code bits 11 and 10, which this layout
                            // does not store, so they are skipped.
                            if (bit < 10) rec[{'S', k}][bit] = (mem[ram][w] >> (4 * j + k)) & 1;
                        }
                ctl["M0w"] = mem[0][w] >> 17;
                ctl["I1w"] = (mem[1][w] >> 16) & 1;
            } else {
                std::vector<uint32_t> lo(6), hi(6);
                for (uint32_t ram = 0; ram < 6; ++ram) lo[ram] = mem[ram][w];
                unpack_table(inverse_rows.at(c.tables[0]), lo, rec, ctl);
                if (halves == 2) {
                    for (uint32_t ram = 0; ram < 6; ++ram) hi[ram] = mem[6 + ram][w];
                    // The second half adds to the same maps, because the bits of one sample are
                    // spread over both halves.
                    unpack_table(inverse_rows.at(c.tables[1]), hi, rec, ctl);
                }
            }
            // Every recovered bit equals the bit of the code played at that slot.
            size_t bits = 0;
            for (const auto& [key, cells] : rec) {
                const bool chan_b = key.first == 'B';
                // Slots count from the word's first address. Letters S and A take their codes from
                // channel 0, and B from channel 1.
                const uint32_t code = module.user_data[chan_b ? 1 : 0][a + static_cast<uint32_t>(key.second)];
                for (const auto& [bit, v] : cells) {
                    EXPECT_EQ(v, (code >> bit) & 1u) << key.first << key.second << "." << bit << " w " << w;
                    ++bits;
                }
            }
            // Counting guards against a table that leaves a bit out, which the comparison above
            // could not notice. The 16-sample layout stores bits 1 to 11 of each code, so 16 * 11
            // = 176 bits are expected; the 8-sample one gives 8 * 12 = 96.
            const size_t expect_bits = c.id == id_4bit ? 4 * 10 : c.id == id_2ch ? 8 * 12 : c.slots * (c.slots == 16 ? 11 : 12);
            EXPECT_EQ(bits, expect_bits);
            // Controls at the word's first address (the 4-bit layout: at the word index).
            const std::vector<uint32_t>& uc = module.user_control[0];
            const uint32_t uca = c.id == id_4bit ? w : a;
            for (const auto& [name, v] : ctl) {
                uint32_t expect = 0;
                if (name == "M0" || name == "M0w") expect = uc[uca] & 1;
                if (name == "M1") expect = (uc[uca] >> 1) & 1;
                if (name == "M2") expect = (uc[uca] >> 2) & 1;
                if (name == "I1" || name == "I1w") expect = (uca < 16 || uca > 0x1000) ? 1 : 0;
                if (name == "W") expect = w >= 0x800 ? 1 : 0;
                if (c.id == id_2ch && name[0] == 'M') {  // markers of channel B's record (no control words)
                    expect = 0;
                }
                EXPECT_EQ(v, expect) << name << " w " << w;
            }
        }
    }
}
