#pragma once
// Bit layouts of the module memories: which sample bit, marker or constant each bit
// of each 18-bit RAM word holds. The table layouts are kept as data (one text row
// per RAM, bit 17 first) and compiled once.

// The simulator library reads memories back through these tables: the
// KAVEX_API ones are exported from the shared library for it.
#include <array>
#include <cstdint>

#include <kavex/export.h>

namespace DOZ {

enum class Layout : uint8_t { none, ram3, bit4, sample8, two_channel, sample16 };

// Layout of a module id of the AWG family, as its model table gives it; an id
// the table does not hold has none.
KAVEX_API Layout layout_of(uint32_t module_id);
// Samples per word index (per channel for two-channel); 0 for none.
KAVEX_API uint32_t layout_samples(Layout l);
// RAMs of the layout; 0 for none.
KAVEX_API uint32_t layout_ram_count(Layout l);
// Sample codes of the largest full-memory download of any model in the table: all
// its uPages of words per RAM, times the samples per word of its layout (both
// channels of the two-channel layout).
uint64_t largest_download_codes();

// One bit of a RAM word.
struct Bit_Source {
    enum Kind : uint8_t { zero, one, sample, m0, m1, m2, i1, w_high };
    Kind kind = zero;
    uint8_t slot = 0;  // sample slot (two-channel: A0..A3 are 0..3, B0..B3 are 4..7)
    uint8_t bit = 0;   // bit of that sample's code
};

struct Layout_Table {
    uint32_t rams = 0;
    uint32_t slots = 0;                               // codes per word index
    std::array<std::array<Bit_Source, 18>, 6> bits{};  // [ram][bit position]
};

KAVEX_API const Layout_Table& table_sample8();
KAVEX_API const Layout_Table& table_two_channel();
KAVEX_API const Layout_Table& table_sample16(bool high_half);

// Control inputs of a table word, each 0 or 1.
struct Word_Controls {
    uint32_t m0 = 0, m1 = 0, m2 = 0, i1 = 0, w_high = 0;
};

// Builds RAM ram's word of a table layout from the word's codes (already masked
// per slot); masks nothing itself.
uint32_t table_word(const Layout_Table& t, uint32_t ram, const uint32_t* codes, const Word_Controls& c);

}  // namespace DOZ
