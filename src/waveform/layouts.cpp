#include "waveform/layouts.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "families/awg/awg_models.h"
#include "support/fatal.h"

namespace DOZ {

// An unknown id gives Layout::none, for which the two size functions below return 0.
Layout layout_of(uint32_t id) {
    const AWG::AWG_Model* m = AWG::awg_model_of_id(id);
    return m != nullptr ? m->layout : Layout::none;
}

// For two_channel the 4 counts samples per channel; its table has 8 slots because both channels
// share one word group.
uint32_t layout_samples(Layout l) {
    switch (l) {
    case Layout::ram3:
    case Layout::bit4:
    case Layout::two_channel: return 4;
    case Layout::sample8: return 8;
    case Layout::sample16: return 16;
    default: return 0;
    }
}

uint32_t layout_ram_count(Layout l) {
    switch (l) {
    case Layout::ram3:
    case Layout::bit4: return 3;
    case Layout::sample8:
    case Layout::two_channel:
    case Layout::sample16: return 6;
    default: return 0;
    }
}

uint64_t largest_download_codes() {
    constexpr uint64_t upage_words = 0xFFF0;  // the page manager's uPage size
    uint64_t most = 0;
    for (const AWG::AWG_Model& m : AWG::awg_models()) {
        const uint64_t channels = m.layout == Layout::two_channel ? 2 : 1;
        most = std::max<uint64_t>(most, m.total_pages * upage_words * layout_samples(m.layout) * channels);
    }
    return most;
}

namespace {

// Rows are RAM 0 to RAM 5, bits 17 down to 0. SK.B is bit B of slot K; AK.B and BK.B
// the same for channel A and B; M0..M2 markers, I1 the INT1 bit, W the high-address bit.
const char* const sample8_rows[6] = {
    "S3.1 S6.1 S2.1 S5.1 S1.1 S4.1 S0.1 S7.2 S3.2 S6.2 S2.2 S5.2 S1.2 S4.2 S0.2 S7.3 S3.3 S6.3",
    "S4.7 S1.7 S5.7 S2.7 S6.7 S3.7 S7.7 S0.6 S4.6 S1.6 S5.6 S2.6 S6.6 S3.6 S7.6 S0.5 S4.5 S1.5",
    "S3.10 S6.10 S2.10 S5.10 S1.10 S4.10 S0.10 S7.11 S3.11 S6.11 S2.11 S5.11 S1.11 S4.11 S0.11 M2 1 1",
    "S7.0 S3.0 S6.0 S2.0 S5.0 S1.0 S4.0 S0.0 S7.1 S2.3 S5.3 S1.3 S4.3 S0.3 S7.4 S3.4 S6.4 S2.4",
    "S0.8 S4.8 S1.8 S5.8 S2.8 S6.8 S3.8 S7.8 S0.7 S5.5 S2.5 S6.5 S3.5 S7.5 S0.4 S4.4 S1.4 S5.4",
    "S7.9 S3.9 S6.9 S2.9 S5.9 S1.9 S4.9 S0.9 S7.10 1 1 1 1 1 W 0 M0 M1",
};

// Channel A fills slots 0 to 3 and channel B slots 4 to 7. RAM 1 starts with B1.3, so its bit 17
// carries bit 3 of slot 5.
const char* const two_channel_rows[6] = {
    "A2.2 A1.2 A0.2 A3.3 A2.3 A1.3 A0.3 A3.4 A2.4 A1.4 A0.4 A3.5 A2.5 A1.5 A0.5 A3.6 A2.6 A1.6",
    "B1.3 B2.3 B3.3 B0.2 B1.2 B2.2 B3.2 B0.1 B1.1 B2.1 B3.1 B0.0 B1.0 B2.0 B3.0 A0.11 A1.11 A2.11",
    "B2.8 B1.8 B0.8 B3.9 B2.9 B1.9 B0.9 B3.10 B2.10 B1.10 B0.10 B3.11 B2.11 B1.11 B0.11 M2 1 1",
    "A3.0 A2.0 A1.0 A0.0 A3.1 A2.1 A1.1 A0.1 A3.2 A0.6 A3.7 A2.7 A1.7 A0.7 A3.8 A2.8 A1.8 A0.8",
    "B0.5 B1.5 B2.5 B3.5 B0.4 B1.4 B2.4 B3.4 B0.3 A3.11 A0.10 A1.10 A2.10 A3.10 A0.9 A1.9 A2.9 A3.9",
    "B3.6 B2.6 B1.6 B0.6 B3.7 B2.7 B1.7 B0.7 B3.8 1 1 1 1 1 1 0 M0 M1",
};

// Sixteen samples need two words per RAM, and single samples are split between them: S0.1 is in
// these rows, S0.2 in the high rows. Both halves must therefore be built from the same 16 codes.
const char* const sample16_low_rows[6] = {
    "S11.1 1 S3.1 S10.1 S2.1 S1.1 S0.1 S3.2 S10.2 S1.2 S8.2 S3.3 S2.3 S9.3 S1.3 S0.3 S11.4 S2.4",
    "S2.8 S11.8 S0.7 S1.7 S9.7 S2.7 S3.7 S8.6 S1.6 S10.6 S3.6 S0.5 S1.5 S2.5 S10.5 S3.5 S0.4 S1.4",
    "S1.8 S0.8 S3.9 S10.9 S2.9 S1.9 S0.9 S3.10 S10.10 S1.10 S8.10 S3.11 S2.11 S9.11 S1.11 S8.11 S15.11 S0.11",
    "S15.1 1 S7.1 S14.1 S6.1 S5.1 S4.1 S7.2 S14.2 S5.2 S12.2 S7.3 S6.3 S13.3 S5.3 S4.3 S15.4 S6.4",
    "S6.8 S15.8 S4.7 S5.7 S13.7 S6.7 S7.7 S12.6 S5.6 S14.6 S7.6 S4.5 S5.5 S6.5 S14.5 S7.5 S4.4 S5.4",
    "S5.8 S4.8 S7.9 S14.9 S6.9 S5.9 S4.9 S7.10 S14.10 S5.10 S12.10 S7.11 S6.11 S13.11 S5.11 S12.11 1 S4.11",
};

// The markers and the INT1 bit appear in this half alone.
const char* const sample16_high_rows[6] = {
    "1 1 1 1 1 S9.1 S8.1 S11.2 S2.2 S9.2 S0.2 S11.3 S10.3 1 1 S8.3 S3.4 S10.4",
    "S10.8 S3.8 S8.7 1 1 S10.7 S11.7 S0.6 S9.6 S2.6 S11.6 S8.5 S9.5 1 1 S11.5 S8.4 S9.4",
    "S9.8 S8.8 S11.9 1 1 S9.9 S8.9 S11.10 S2.10 S9.10 S0.10 S11.11 S10.11 1 1 1 I1 0",
    "1 1 1 1 1 S13.1 S12.1 S15.2 S6.2 S13.2 S4.2 S15.3 S14.3 1 1 S12.3 S7.4 S14.4",
    "S14.8 S7.8 S12.7 1 1 S14.7 S15.7 S4.6 S13.6 S6.6 S15.6 S12.5 S13.5 1 1 S15.5 S12.4 S13.4",
    "S13.8 S12.8 S15.9 1 1 S13.9 S12.9 S15.10 S6.10 S13.10 S4.10 S15.11 S14.11 1 1 M2 M1 M0",
};

Bit_Source parse_token(const std::string& t) {
    Bit_Source s;
    // Relies on a fresh Bit_Source standing for a constant 0.
    if (t == "0") return s;
    if (t == "1") { s.kind = Bit_Source::one; return s; }
    if (t == "M0") { s.kind = Bit_Source::m0; return s; }
    if (t == "M1") { s.kind = Bit_Source::m1; return s; }
    if (t == "M2") { s.kind = Bit_Source::m2; return s; }
    if (t == "I1") { s.kind = Bit_Source::i1; return s; }
    if (t == "W") { s.kind = Bit_Source::w_high; return s; }
    const size_t dot = t.find('.');
    // The shortest sample token, such as "S3.1", has four characters. The fixed names are shorter,
    // so they have to be handled before this test.
    if (t.size() < 4 || dot == std::string::npos || (t[0] != 'S' && t[0] != 'A' && t[0] != 'B'))
        fatal(1, "bad layout token " + t);
    s.kind = Bit_Source::sample;
    // "S11.10" gives slot 11, bit 10; "B1.3" gives slot 1 + 4 = 5, bit 3.
    s.slot = static_cast<uint8_t>(std::atoi(t.substr(1, dot - 1).c_str()) + (t[0] == 'B' ? 4 : 0));
    s.bit = static_cast<uint8_t>(std::atoi(t.substr(dot + 1).c_str()));
    return s;
}

Layout_Table compile(const char* const rows[6], uint32_t slots) {
    Layout_Table t;
    t.rams = 6;
    t.slots = slots;
    for (uint32_t r = 0; r < 6; ++r) {
        std::istringstream in(rows[r]);
        std::string tok;
        // The leftmost token belongs to bit 17 and each further one to the next lower bit. Exactly
        // 18 tokens leave pos at -1; a 19th is caught inside the loop, while 17 leave pos at 0 and
        // fail the check after it.
        int pos = 17;
        while (in >> tok) {
            if (pos < 0) fatal(1, "layout row too long");
            t.bits[r][static_cast<size_t>(pos--)] = parse_token(tok);
        }
        if (pos != -1) fatal(1, "layout row too short");
    }
    return t;
}

}  // namespace

const Layout_Table& table_sample8() {
    // Compiled on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const Layout_Table t = compile(sample8_rows, 8);
    return t;
}

const Layout_Table& table_two_channel() {
    static const Layout_Table t = compile(two_channel_rows, 8);
    return t;
}

const Layout_Table& table_sample16(bool high_half) {
    // Both halves are compiled on the first call, whichever is asked for, so a bad row in either
    // shows up at once.
    static const Layout_Table lo = compile(sample16_low_rows, 16);
    static const Layout_Table hi = compile(sample16_high_rows, 16);
    return high_half ? hi : lo;
}

// codes must hold an entry for each slot the table names. In the sample8 table, bit 17 of RAM 0 is
// S3.1, so codes[3] = 2 with the other codes 0 gives 0x20000. A RAM number past the table gives 0.
uint32_t table_word(const Layout_Table& t, uint32_t ram, const uint32_t* codes, const Word_Controls& c) {
    if (ram >= t.rams) return 0;
    uint32_t v = 0;
    for (uint32_t p = 0; p < 18; ++p) {
        const Bit_Source& s = t.bits[ram][p];
        uint32_t b = 0;
        switch (s.kind) {
        case Bit_Source::zero: b = 0; break;
        case Bit_Source::one: b = 1; break;
        case Bit_Source::sample: b = (codes[s.slot] >> s.bit) & 1u; break;
        case Bit_Source::m0: b = c.m0; break;
        case Bit_Source::m1: b = c.m1; break;
        case Bit_Source::m2: b = c.m2; break;
        case Bit_Source::i1: b = c.i1; break;
        case Bit_Source::w_high: b = c.w_high; break;
        }
        // The mask keeps a control value above 1 from spilling into the neighbouring bits.
        v |= (b & 1u) << p;
    }
    return v;
}

}  // namespace DOZ
