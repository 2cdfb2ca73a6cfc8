#include "sim/sim_awg_readback.h"

#include <array>
#include <cstdio>
#include <map>
#include <sstream>

#include "sim/sim_memory.h"
#include "support/format.h"
#include "waveform/layouts.h"

namespace DOZ::Sim {


namespace {

// The other layouts come from the library's tables; the 3-RAM layout is packed
// by code there, so its rows are written out here in the same notation (one
// row per RAM, bit 17 first: Sk.b sample slot k bit b, M0-M2 markers, I1 the
// INTNP mark, 1 and 0 fixed bits). Sample 0 in RAM 0 bits 0-11, sample 1 low six bits in RAM 0 bits
// 12-17 and high six in RAM 1 bits 12-17, sample 2 in RAM 1, sample 3 in RAM
// 2 with the control bits (bit 15 is the INTNP position, 0 here).
const char* const RAM3[3] = {
    "S1.5 S1.4 S1.3 S1.2 S1.1 S1.0 S0.11 S0.10 S0.9 S0.8 S0.7 S0.6 S0.5 S0.4 S0.3 S0.2 S0.1 S0.0",
    "S1.11 S1.10 S1.9 S1.8 S1.7 S1.6 S2.11 S2.10 S2.9 S2.8 S2.7 S2.6 S2.5 S2.4 S2.3 S2.2 S2.1 S2.0",
    "M2 M1 0 I1 M0 0 S3.11 S3.10 S3.9 S3.8 S3.7 S3.6 S3.5 S3.4 S3.3 S3.2 S3.1 S3.0",
};

using DOZ::Layout;

struct Cell {
    enum Kind : uint8_t { none, sample, marker } kind = none;
    uint8_t channel = 0, slot = 0, bit = 0;  // sample: channel, slot, code bit; marker: bit = marker index
};
using Row = std::array<Cell, 18>;  // index = bit position

Row compile(const char* text) {
    Row row{};
    std::istringstream in(text);
    int pos = 17;
    for (std::string t; in >> t && pos >= 0; --pos) {
        Cell& c = row[static_cast<std::size_t>(pos)];
        unsigned slot = 0, bitn = 0;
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
    uint32_t samples;  // per word index
    int rams, halves;
    std::vector<std::vector<Row>> rows;  // [half][ram]
};

// The read-back rows of one of the library's layout tables; B slots of the
// two-channel table (4..7) become channel 1.
std::vector<Row> rows_of(const DOZ::Layout_Table& t, bool two_channel) {
    std::vector<Row> v(t.rams);
    for (uint32_t r = 0; r < t.rams; ++r)
        for (std::size_t pos = 0; pos < 18; ++pos) {
            const DOZ::Bit_Source& b = t.bits[r][pos];
            Cell& c = v[r][pos];
            if (b.kind == DOZ::Bit_Source::sample) {
                c.kind = Cell::sample;
                c.channel = two_channel && b.slot >= 4 ? 1 : 0;
                c.slot = static_cast<uint8_t>(two_channel && b.slot >= 4 ? b.slot - 4 : b.slot);
                c.bit = b.bit;
            } else if (b.kind == DOZ::Bit_Source::m0 || b.kind == DOZ::Bit_Source::m1 ||
                       b.kind == DOZ::Bit_Source::m2) {
                c.kind = Cell::marker;
                c.bit = static_cast<uint8_t>(b.kind == DOZ::Bit_Source::m0 ? 0 : b.kind == DOZ::Bit_Source::m1 ? 1 : 2);
            }
        }
    return v;
}

Geometry geometry(Layout l) {
    Geometry g{l, DOZ::layout_samples(l), static_cast<int>(DOZ::layout_ram_count(l)), 1, {}};
    switch (l) {
        case Layout::ram3: {
            std::vector<Row> v;
            for (const char* row : RAM3) v.push_back(compile(row));
            g.rows = {v};
            break;
        }
        case Layout::sample8: g.rows = {rows_of(DOZ::table_sample8(), false)}; break;
        case Layout::two_channel: g.rows = {rows_of(DOZ::table_two_channel(), true)}; break;
        case Layout::sample16:
            g.halves = 2;
            g.rows = {rows_of(DOZ::table_sample16(false), false), rows_of(DOZ::table_sample16(true), false)};
            break;
        default: break;
    }
    return g;
}

// The layouts this reader knows (the 4-bit layout is not read back).
bool layout_of(uint32_t id, Layout& l) {
    l = DOZ::layout_of(id);
    return l == Layout::ram3 || l == Layout::sample8 || l == Layout::two_channel || l == Layout::sample16;
}

// The 18-bit memory word of a 24-bit stream word (bits 22-23 carry 16-17).
uint32_t word18(uint32_t v) { return (v & 0xFFFFu) | ((v >> 6) & 0x30000u); }

}  // namespace

bool readable_layout(uint32_t module_id) {
    Layout l;
    return layout_of(module_id, l);
}

bool read_awg_memory(const Sim_Memory& mem, uint32_t module_id, int start, int count,
                     Memory_Readback& out, std::string& error) {
    Layout l;
    if (!layout_of(module_id, l)) {
        error = sformat("module id 0x%X has no memory layout that can be read back", module_id);
        return false;
    }
    static std::map<Layout, Geometry> cache;
    if (!cache.count(l)) cache.emplace(l, geometry(l));
    const Geometry& g = cache.at(l);
    out = Memory_Readback{};
    out.samples_per_word = g.samples;
    out.two_channel = l == Layout::two_channel;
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
    lengths.resize(static_cast<std::size_t>(count), 0);
    for (int h = 0; h < g.halves; ++h)
        for (int r = 0; r < g.rams; ++r) {
            auto& v = words[static_cast<std::size_t>(h)][static_cast<std::size_t>(r)];
            for (int p = start; p < start + count; ++p) {
                auto page = mem.page_words(r, p, h);
                page.resize(lengths[static_cast<std::size_t>(p - start)], 0);  // an unwritten RAM reads as 0
                v.insert(v.end(), page.begin(), page.end());
            }
        }
    uint32_t at = 0;
    for (uint32_t len : lengths) {
        if (len) out.page_starts.push_back(at * g.samples);
        at += len;
    }
    out.words = at;
    const std::size_t samples = static_cast<std::size_t>(at) * g.samples;
    out.codes[0].assign(samples, 0);
    if (out.two_channel) out.codes[1].assign(samples, 0);
    out.markers.assign(samples, 0);
    for (int h = 0; h < g.halves; ++h)
        for (int r = 0; r < g.rams; ++r) {
            const Row& row = g.rows[static_cast<std::size_t>(h)][static_cast<std::size_t>(r)];
            const auto& v = words[static_cast<std::size_t>(h)][static_cast<std::size_t>(r)];
            for (uint32_t w = 0; w < at; ++w) {
                const uint32_t x = word18(v[w]);
                const std::size_t a = static_cast<std::size_t>(w) * g.samples;
                for (std::size_t pos = 0; pos < 18; ++pos) {
                    if (!((x >> pos) & 1u)) continue;
                    const Cell& c = row[pos];
                    if (c.kind == Cell::sample) {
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

}  // namespace DOZ::Sim
