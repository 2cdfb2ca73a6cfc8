/*
 * Turns the contents of the simulated module's RAMs back into sample codes and marker bits. The
 * module id selects a layout, whose text tables are compiled into one cell per bit position.
 * read_awg_memory gathers the pages of each RAM, joins them in page order and then moves each set
 * bit to the sample or marker its cell names. Compiled layouts stay in a static map for later
 * calls.
 */
#include "memory_readback.h"

#include <array>
#include <cstdio>
#include <map>
#include <sstream>

#include "sim/sim_memory.h"
#include "support/format.h"

namespace kavex_tool {

using DOZ::sformat;

namespace {

// One row per RAM, bit 17 first: Sk.b sample slot k bit b; Ak.b / Bk.b
// channel A / B slot k; M0-M2 markers; I1 the INTNP mark; W the high-word
// flag; 1 and 0 fixed bits. Only the sample and marker cells are read back.
const char* const SAMPLE8[6] = {
    "S3.1 S6.1 S2.1 S5.1 S1.1 S4.1 S0.1 S7.2 S3.2 S6.2 S2.2 S5.2 S1.2 S4.2 S0.2 S7.3 S3.3 S6.3",
    "S4.7 S1.7 S5.7 S2.7 S6.7 S3.7 S7.7 S0.6 S4.6 S1.6 S5.6 S2.6 S6.6 S3.6 S7.6 S0.5 S4.5 S1.5",
    "S3.10 S6.10 S2.10 S5.10 S1.10 S4.10 S0.10 S7.11 S3.11 S6.11 S2.11 S5.11 S1.11 S4.11 S0.11 M2 1 1",
    "S7.0 S3.0 S6.0 S2.0 S5.0 S1.0 S4.0 S0.0 S7.1 S2.3 S5.3 S1.3 S4.3 S0.3 S7.4 S3.4 S6.4 S2.4",
    "S0.8 S4.8 S1.8 S5.8 S2.8 S6.8 S3.8 S7.8 S0.7 S5.5 S2.5 S6.5 S3.5 S7.5 S0.4 S4.4 S1.4 S5.4",
    "S7.9 S3.9 S6.9 S2.9 S5.9 S1.9 S4.9 S0.9 S7.10 1 1 1 1 1 W 0 M0 M1",
};
const char* const TWO_CHANNEL[6] = {
    "A2.2 A1.2 A0.2 A3.3 A2.3 A1.3 A0.3 A3.4 A2.4 A1.4 A0.4 A3.5 A2.5 A1.5 A0.5 A3.6 A2.6 A1.6",
    "B1.3 B2.3 B3.3 B0.2 B1.2 B2.2 B3.2 B0.1 B1.1 B2.1 B3.1 B0.0 B1.0 B2.0 B3.0 A0.11 A1.11 A2.11",
    "B2.8 B1.8 B0.8 B3.9 B2.9 B1.9 B0.9 B3.10 B2.10 B1.10 B0.10 B3.11 B2.11 B1.11 B0.11 M2 1 1",
    "A3.0 A2.0 A1.0 A0.0 A3.1 A2.1 A1.1 A0.1 A3.2 A0.6 A3.7 A2.7 A1.7 A0.7 A3.8 A2.8 A1.8 A0.8",
    "B0.5 B1.5 B2.5 B3.5 B0.4 B1.4 B2.4 B3.4 B0.3 A3.11 A0.10 A1.10 A2.10 A3.10 A0.9 A1.9 A2.9 A3.9",
    "B3.6 B2.6 B1.6 B0.6 B3.7 B2.7 B1.7 B0.7 B3.8 1 1 1 1 1 1 0 M0 M1",
};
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

enum class Layout { ram3, sample8, two_channel, sample16 };

// The default kind, none, stands for bits that are not read back: fixed bits, the W flag and the
// I1 mark.
struct Cell {
    enum Kind : uint8_t { none, sample, marker } kind = none;
    uint8_t channel = 0, slot = 0, bit = 0;  // sample: channel, slot, code bit; marker: bit = marker index
};
using Row = std::array<Cell, 18>;  // index = bit position

// Tokens run from bit 17 down to bit 0, so the first token lands in row[17]. In the first row of
// SAMPLE8, "S3.1" makes bit 17 carry code bit 1 of slot 3. Tokens that match neither form, such as
// "1", "W" or "I1", still use up a position but leave its cell at none. A row with too few tokens
// would leave its lowest positions at none.
Row compile(const char* text) {
    Row row{};
    std::istringstream in(text);
    int pos = 17;
    for (std::string t; in >> t && pos >= 0; --pos) {
        Cell& c = row[static_cast<std::size_t>(pos)];
        unsigned slot = 0, bitn = 0;
        // The letter is tested first because sscanf sees just the part after it. A and S both map
        // to channel 0, B to channel 1.
        if ((t[0] == 'S' || t[0] == 'A' || t[0] == 'B') && std::sscanf(t.c_str() + 1, "%u.%u", &slot, &bitn) == 2) {
            c.kind = Cell::sample;
            c.channel = t[0] == 'B' ? 1 : 0;
            c.slot = static_cast<uint8_t>(slot);
            c.bit = static_cast<uint8_t>(bitn);
        } else if (t[0] == 'M' && t.size() == 2) {
            c.kind = Cell::marker;
            c.bit = static_cast<uint8_t>(t[1] - '0');
        }
    }
    return row;
}

struct Geometry {
    Layout layout;
    // Counts the samples that one word index yields over all RAMs and halves together. In the
    // sixteen-sample layout, one index means 12 memory words: 6 RAMs times 2 halves.
    uint32_t samples;  // per word index
    int rams, halves;
    std::vector<std::vector<Row>> rows;  // [half][ram]
};

Geometry geometry(Layout l) {
    // These starting values are those of the 3-RAM layout, so its case below fills in just the
    // rows; the other cases replace the whole struct.
    Geometry g{l, 4, 3, 1, {}};
    auto rows = [](const char* const* t, int n) {
        std::vector<Row> v;
        for (int i = 0; i < n; ++i) v.push_back(compile(t[i]));
        return v;
    };
    switch (l) {
        case Layout::ram3: g.rows = {rows(RAM3, 3)}; break;
        case Layout::sample8:
            g = {l, 8, 6, 1, {rows(SAMPLE8, 6)}};
            break;
        case Layout::two_channel:
            g = {l, 4, 6, 1, {rows(TWO_CHANNEL, 6)}};
            break;
        case Layout::sample16:
            g = {l, 16, 6, 2, {rows(SAMPLE16_LOW, 6), rows(SAMPLE16_HIGH, 6)}};
            break;
    }
    return g;
}

// On false, l is left unset, so callers may read it only after true.
bool layout_of(uint32_t id, Layout& l) {
    switch (id) {
        case 1:
        case 0x1000: l = Layout::ram3; return true;
        case 0x1400: l = Layout::sample8; return true;
        case 0x1700: l = Layout::two_channel; return true;
        case 0x1800:
        case 0x2200: l = Layout::sample16; return true;
        default: return false;
    }
}

// The 18-bit memory word of a 24-bit stream word (bits 22-23 carry 16-17).
uint32_t word18(uint32_t v) { return (v & 0xFFFFu) | ((v >> 6) & 0x30000u); }

}  // namespace

bool readable_layout(uint32_t module_id) {
    Layout l;
    return layout_of(module_id, l);
}

// Works in two passes over the uPages start to start + count - 1. The first finds each uPage's
// length and rejects RAMs that disagree; the second pads and joins the pages, so that one word
// index means the same moment in each RAM. An unknown module id leaves out untouched, while a
// later failure leaves it reset with just the layout fields filled.
bool read_awg_memory(const DOZ::Sim::Sim_Memory& mem, uint32_t module_id, int start, int count,
                     Memory_Readback& out, std::string& error) {
    Layout l;
    if (!layout_of(module_id, l)) {
        error = sformat("module id 0x%X has no memory layout this tool can read back", module_id);
        return false;
    }
    // Each layout's text is parsed once per process. Map entries do not move when others are
    // added, so the reference g stays valid.
    static std::map<Layout, Geometry> cache;
    if (!cache.count(l)) cache.emplace(l, geometry(l));
    const Geometry& g = cache.at(l);
    out = Memory_Readback{};
    out.samples_per_word = g.samples;
    out.two_channel = l == Layout::two_channel;
    // The sixteen-sample tables have no cell for code bit 0, so that bit reads back as 0 and the
    // mask leaves it out: 0xFFE instead of 0xFFF.
    out.code_mask = l == Layout::sample16 ? 0xFFE : 0xFFF;

    // The words of each RAM and half over the user page, and each uPage's length.
    std::vector<uint32_t> lengths;
    std::vector<std::vector<std::vector<uint32_t>>> words(static_cast<std::size_t>(g.halves));
    for (int h = 0; h < g.halves; ++h) {
        words[static_cast<std::size_t>(h)].resize(static_cast<std::size_t>(g.rams));
        for (int p = start; p < start + count; ++p) {
            const std::size_t k = static_cast<std::size_t>(p - start);
            for (int r = 0; r < g.rams; ++r) {
                const auto page = mem.page_words(r, p, h);
                if (page.empty()) continue;  // RAMs of the other channel stay empty
                // The list grows up to the last uPage that holds data, so an empty list after the
                // loops means that no RAM held anything.
                if (lengths.size() <= k) lengths.resize(k + 1, 0);
                if (lengths[k] == 0) {
                    lengths[k] = static_cast<uint32_t>(page.size());
                } else if (lengths[k] != page.size()) {
                    error = sformat("uPage %d: RAM %d holds %zu words where another RAM holds %u", p, r, page.size(),
                                    lengths[k]);
                    return false;
                }
            }
        }
    }
    if (lengths.empty()) {
        error = "the module memory holds no waveform";
        return false;
    }
    // Empty uPages at the end get length 0 and add no words.
    lengths.resize(static_cast<std::size_t>(count), 0);
    for (int h = 0; h < g.halves; ++h)
        for (int r = 0; r < g.rams; ++r) {
            auto& v = words[static_cast<std::size_t>(h)][static_cast<std::size_t>(r)];
            for (int p = start; p < start + count; ++p) {
                auto page = mem.page_words(r, p, h);
                // Padding also gives each joined vector the same length, the total that becomes
                // at, so v[w] below stays in range.
                page.resize(lengths[static_cast<std::size_t>(p - start)], 0);  // an unwritten RAM reads as 0
                v.insert(v.end(), page.begin(), page.end());
            }
        }
    uint32_t at = 0;
    // With 8 samples per word and lengths 100, 0 and 50, the starts are 0 and 800 and the total is
    // 150 words. An empty uPage gets no entry, so an index into page_starts counts the uPages that
    // hold data.
    for (uint32_t len : lengths) {
        if (len) out.page_starts.push_back(at * g.samples);
        at += len;
    }
    out.words = at;
    const std::size_t samples = static_cast<std::size_t>(at) * g.samples;
    out.codes[0].assign(samples, 0);
    // Channel 1 cells occur just in the two-channel table, so codes[1] can stay empty for the
    // other layouts.
    if (out.two_channel) out.codes[1].assign(samples, 0);
    out.markers.assign(samples, 0);
    for (int h = 0; h < g.halves; ++h)
        for (int r = 0; r < g.rams; ++r) {
            const Row& row = g.rows[static_cast<std::size_t>(h)][static_cast<std::size_t>(r)];
            const auto& v = words[static_cast<std::size_t>(h)][static_cast<std::size_t>(r)];
            for (uint32_t w = 0; w < at; ++w) {
                // In the eight-sample layout, the stream word 0x800000 from RAM 0 has bit 23 set,
                // which becomes bit 17 here. That cell is S3.1, so sample 3 of this word gets code
                // bit 1, value 0x002.
                const uint32_t x = word18(v[w]);
                // Address of the word's first sample. Slot 3 of word 2 with 8 samples per word is
                // address 19.
                const std::size_t a = static_cast<std::size_t>(w) * g.samples;
                for (std::size_t pos = 0; pos < 18; ++pos) {
                    if (!((x >> pos) & 1u)) continue;
                    const Cell& c = row[pos];
                    if (c.kind == Cell::sample) {
                        // The bits of one code are spread over several RAMs, so each pass ORs its
                        // share into codes that started at 0.
                        out.codes[c.channel][a + c.slot] |= static_cast<uint16_t>(1u << c.bit);
                    } else if (c.kind == Cell::marker) {
                        // A marker bit covers the samples of its word.
                        for (uint32_t s = 0; s < g.samples; ++s) out.markers[a + s] |= static_cast<uint8_t>(1u << c.bit);
                    }
                }
            }
        }
    return true;
}

}  // namespace kavex_tool
