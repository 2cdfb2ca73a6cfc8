/*
 * Works out which 18-bit word each RAM must hold from tables that spell out every bit, so that a
 * downloaded word can be checked against something other than the code that made it.
 * awg_expected_word picks a table row through row_of, cuts it into cells with split and fills one
 * bit per cell from the wave's codes and markers. The 4-bit layout has no table and is calculated
 * by bit4_word. Nothing is kept between calls.
 */
#include "e2e/awg_layouts.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace kavex_test {

namespace {

// One row per RAM, bit 17 first: Sk.b sample slot k bit b; Ak.b / Bk.b
// channel A / B slot k; M0-M2 markers; I1; W (word index >= 0x800); 1; 0.
const char* const SAMPLE8[6] = {
    "S3.1 S6.1 S2.1 S5.1 S1.1 S4.1 S0.1 S7.2 S3.2 S6.2 S2.2 S5.2 S1.2 S4.2 S0.2 S7.3 S3.3 S6.3",
    "S4.7 S1.7 S5.7 S2.7 S6.7 S3.7 S7.7 S0.6 S4.6 S1.6 S5.6 S2.6 S6.6 S3.6 S7.6 S0.5 S4.5 S1.5",
    "S3.10 S6.10 S2.10 S5.10 S1.10 S4.10 S0.10 S7.11 S3.11 S6.11 S2.11 S5.11 S1.11 S4.11 S0.11 M2 1 1",
    "S7.0 S3.0 S6.0 S2.0 S5.0 S1.0 S4.0 S0.0 S7.1 S2.3 S5.3 S1.3 S4.3 S0.3 S7.4 S3.4 S6.4 S2.4",
    "S0.8 S4.8 S1.8 S5.8 S2.8 S6.8 S3.8 S7.8 S0.7 S5.5 S2.5 S6.5 S3.5 S7.5 S0.4 S4.4 S1.4 S5.4",
    "S7.9 S3.9 S6.9 S2.9 S5.9 S1.9 S4.9 S0.9 S7.10 1 1 1 1 1 W 0 M0 M1",
};
// Both channels use the same addresses: A3.5 and B3.5 at word w are bit 5 of the codes at 4w + 3
// in channel 0 and channel 1.
const char* const TWO_CHANNEL[6] = {
    "A2.2 A1.2 A0.2 A3.3 A2.3 A1.3 A0.3 A3.4 A2.4 A1.4 A0.4 A3.5 A2.5 A1.5 A0.5 A3.6 A2.6 A1.6",
    "B1.3 B2.3 B3.3 B0.2 B1.2 B2.2 B3.2 B0.1 B1.1 B2.1 B3.1 B0.0 B1.0 B2.0 B3.0 A0.11 A1.11 A2.11",
    "B2.8 B1.8 B0.8 B3.9 B2.9 B1.9 B0.9 B3.10 B2.10 B1.10 B0.10 B3.11 B2.11 B1.11 B0.11 M2 1 1",
    "A3.0 A2.0 A1.0 A0.0 A3.1 A2.1 A1.1 A0.1 A3.2 A0.6 A3.7 A2.7 A1.7 A0.7 A3.8 A2.8 A1.8 A0.8",
    "B0.5 B1.5 B2.5 B3.5 B0.4 B1.4 B2.4 B3.4 B0.3 A3.11 A0.10 A1.10 A2.10 A3.10 A0.9 A1.9 A2.9 A3.9",
    "B3.6 B2.6 B1.6 B0.6 B3.7 B2.7 B1.7 B0.7 B3.8 1 1 1 1 1 1 0 M0 M1",
};
// The low and high halves share the word index, and both take their slots from the 16 samples that
// start at 16w. No cell names bit 0 of a code, so the lowest code bit has no effect on the
// expected word.
const char* const SAMPLE16_LOW[6] = {
    "S11.1 1 S3.1 S10.1 S2.1 S1.1 S0.1 S3.2 S10.2 S1.2 S8.2 S3.3 S2.3 S9.3 S1.3 S0.3 S11.4 S2.4",
    "S2.8 S11.8 S0.7 S1.7 S9.7 S2.7 S3.7 S8.6 S1.6 S10.6 S3.6 S0.5 S1.5 S2.5 S10.5 S3.5 S0.4 S1.4",
    "S1.8 S0.8 S3.9 S10.9 S2.9 S1.9 S0.9 S3.10 S10.10 S1.10 S8.10 S3.11 S2.11 S9.11 S1.11 S8.11 S15.11 S0.11",
    "S15.1 1 S7.1 S14.1 S6.1 S5.1 S4.1 S7.2 S14.2 S5.2 S12.2 S7.3 S6.3 S13.3 S5.3 S4.3 S15.4 S6.4",
    "S6.8 S15.8 S4.7 S5.7 S13.7 S6.7 S7.7 S12.6 S5.6 S14.6 S7.6 S4.5 S5.5 S6.5 S14.5 S7.5 S4.4 S5.4",
    "S5.8 S4.8 S7.9 S14.9 S6.9 S5.9 S4.9 S7.10 S14.10 S5.10 S12.10 S7.11 S6.11 S13.11 S5.11 S12.11 1 S4.11",
};
const char* const SAMPLE16_HIGH[6] = {
    "1 1 1 1 1 S9.1 S8.1 S11.2 S2.2 S9.2 S0.2 S11.3 S10.3 1 1 S8.3 S3.4 S10.4",
    "S10.8 S3.8 S8.7 1 1 S10.7 S11.7 S0.6 S9.6 S2.6 S11.6 S8.5 S9.5 1 1 S11.5 S8.4 S9.4",
    "S9.8 S8.8 S11.9 1 1 S9.9 S8.9 S11.10 S2.10 S9.10 S0.10 S11.11 S10.11 1 1 1 I1 0",
    "1 1 1 1 1 S13.1 S12.1 S15.2 S6.2 S13.2 S4.2 S15.3 S14.3 1 1 S12.3 S7.4 S14.4",
    "S14.8 S7.8 S12.7 1 1 S14.7 S15.7 S4.6 S13.6 S6.6 S15.6 S12.5 S13.5 1 1 S15.5 S12.4 S13.4",
    "S13.8 S12.8 S15.9 1 1 S13.9 S12.9 S15.10 S6.10 S13.10 S4.10 S15.11 S14.11 1 1 M2 M1 M0",
};
// 3-RAM: sample 0 in RAM 0 bits 0-11, sample 1 low six bits in RAM 0 bits
// 12-17 and high six in RAM 1 bits 12-17, sample 2 in RAM 1, sample 3 in RAM
// 2 with the control bits (bit 15 is the INTNP position, 0 here).
const char* const RAM3[3] = {
    "S1.5 S1.4 S1.3 S1.2 S1.1 S1.0 S0.11 S0.10 S0.9 S0.8 S0.7 S0.6 S0.5 S0.4 S0.3 S0.2 S0.1 S0.0",
    "S1.11 S1.10 S1.9 S1.8 S1.7 S1.6 S2.11 S2.10 S2.9 S2.8 S2.7 S2.6 S2.5 S2.4 S2.3 S2.2 S2.1 S2.0",
    "M2 M1 0 I1 M0 0 S3.11 S3.10 S3.9 S3.8 S3.7 S3.6 S3.5 S3.4 S3.3 S3.2 S3.1 S3.0",
};

// Exactly 18 cells are required, since one missing or extra cell would shift the bits after it.
std::vector<std::string> split(const char* row) {
    std::istringstream in(row);
    std::vector<std::string> out;
    for (std::string t; in >> t;) out.push_back(t);
    if (out.size() != 18) throw std::logic_error(std::string("bad row: ") + row);
    return out;
}

// half matters only to the 16-sample layout. A null result means that the layout has no such RAM,
// or no table, and the caller turns it into the word 0.
const char* row_of(Awg_Layout l, uint32_t ram, int half) {
    switch (l) {
        case Awg_Layout::ram3: return ram < 3 ? RAM3[ram] : nullptr;
        case Awg_Layout::sample8: return ram < 6 ? SAMPLE8[ram] : nullptr;
        case Awg_Layout::two_channel: return ram < 6 ? TWO_CHANNEL[ram] : nullptr;
        case Awg_Layout::sample16: return ram < 6 ? (half ? SAMPLE16_HIGH[ram] : SAMPLE16_LOW[ram]) : nullptr;
        case Awg_Layout::bit4: return nullptr;
    }
    return nullptr;
}

// 4-bit layout: bit 3 - j of each nibble of code k at position 4j + k.
uint32_t bit4_word(uint32_t ram, uint32_t w, const Awg_Wave& wave) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t t = wave.code(0, 4 * w + k);
        // RAM 0 takes code bits 0 to 3, RAM 1 bits 4 to 7 and RAM 2 bits 8 and 9. For k = 1 a
        // nibble of 8 has only bit 3 set, so j = 0 sets bit 1 of the word.
        const uint32_t nibble = ram == 0 ? (t & 0xF) : ram == 1 ? ((t >> 4) & 0xF) : ((t >> 8) & 0x3);
        for (uint32_t j = 0; j < 4; ++j)
            if ((nibble >> (3 - j)) & 1u) v |= 1u << (4 * j + k);
    }
    // Marker and INT1 of this layout are taken at the word index itself.
    if (ram == 0 && wave.marker(0, w)) v |= 1u << 17;
    if (ram == 1 && (w < 16 || w > 0x1000)) v |= 1u << 16;
    return v;
}

}  // namespace

Awg_Layout awg_layout(uint32_t id) {
    switch (id) {
        case 2: return Awg_Layout::bit4;
        case 0x1400: return Awg_Layout::sample8;
        case 0x1700: return Awg_Layout::two_channel;
        case 0x1800:
        case 0x2200: return Awg_Layout::sample16;
        // Ids 1 and 0x1000 end here, as does any id not listed.
        default: return Awg_Layout::ram3;
    }
}

uint32_t awg_samples_per_word(Awg_Layout l) {
    switch (l) {
        case Awg_Layout::sample8: return 8;
        case Awg_Layout::sample16: return 16;
        default: return 4;
    }
}

uint32_t awg_expected_word(Awg_Layout l, uint32_t ram, uint32_t w, int half, const Awg_Wave& wave) {
    if (l == Awg_Layout::bit4) return ram < 3 ? bit4_word(ram, w, wave) : 0;
    const char* row = row_of(l, ram, half);
    if (!row) return 0;
    const uint32_t n = awg_samples_per_word(l);
    const uint32_t a = n * w;
    uint32_t v = 0;
    const auto cells = split(row);
    for (int i = 0; i < 18; ++i) {
        const std::string& c = cells[static_cast<std::size_t>(i)];
        const int pos = 17 - i;
        uint32_t b = 0;
        if (c == "1") {
            b = 1;
        } else if (c == "0") {
            b = 0;
        } else if (c == "W") {
            b = w >= 0x800 ? 1 : 0;
        } else if (c == "I1") {
            // Decided by sample address, not word index: with 4 samples a word, word 3 (address
            // 12) sets it, word 4 (address 16) does not, and word 0x401 (address 0x1004) sets it
            // again.
            b = (a < 16 || a > 0x1000) ? 1 : 0;
        } else if (c[0] == 'M') {
            b = wave.marker(c[1] - '0', a);
        } else {
            unsigned slot = 0, bitn = 0;
            // S3.10 reads as slot 3, bit 10, and takes bit 10 of the code at a + 3. Only a leading
            // B selects channel 1.
            std::sscanf(c.c_str() + 1, "%u.%u", &slot, &bitn);
            const int ch = c[0] == 'B' ? 1 : 0;
            b = (wave.code(ch, a + slot) >> bitn) & 1u;
        }
        v |= b << pos;
    }
    return v;
}

}  // namespace kavex_test
