// Memory words of the literal generator: every call evaluates the samples of its
// word in the layout's order.
#include "waveform/layouts.h"
#include "waveform/waveform.h"

namespace DOZ {

uint32_t samples_per_word(uint32_t module_id) { return layout_samples(layout_of(module_id)); }
uint32_t layout_rams(uint32_t module_id) { return layout_ram_count(layout_of(module_id)); }

// For a USER_DEFINED record the bit comes from the channel's control array, and an absent array or
// an address past its size reads as 0. Any other code uses the record's marker window, which is
// half-open: start 16 with width 4 covers addresses 16 to 19, and width 0 covers none.
uint32_t WAVEFORM::marker_bit(uint32_t n, uint32_t a, uint32_t code) const {
    if (n > 2) return 0;
    if (code == USER_DEFINED) {
        const User_Channel c = module_.user_channel(wf->channel);
        if (!c.control || a >= c.size) return 0;
        return (c.control[a] >> n) & 1u;
    }
    const Wave_Marker& m = wf->marker[n];
    // The end is summed in 64 bits because a 32-bit sum could wrap: start 0xFFFFFFF0 with width
    // 0x20 would end at 0x10 and match no address.
    return (a >= m.start && static_cast<uint64_t>(a) < static_cast<uint64_t>(m.start) + m.width) ? 1u : 0u;
}

uint32_t WAVEFORM::control_bits(uint32_t a, uint32_t code) {
    return (marker_bit(0, a, code) << 13) | (INT1(a) << 14) | (marker_bit(1, a, code) << 16) |
           (marker_bit(2, a, code) << 17);
}

uint32_t WAVEFORM::encode(uint32_t v, uint32_t shift) {
    uint32_t out = 0;
    // Spreads a nibble so that four samples, given shifts 0 to 3, interleave without overlap. For
    // v = 0xA and shift 1, bit 3 lands on bit 1 and bit 1 on bit 9, giving 0x202.
    for (uint32_t j = 0; j < 4; ++j) out |= ((v >> (3 - j)) & 1u) << (4 * j + shift);
    return out;
}

uint32_t WAVEFORM::wave_function(uint32_t ram, uint32_t w, uint32_t code) {
    // Stateful styles restart here, so a pass over a RAM has to begin at word 0 and take the words
    // in ascending order.
    if (w == 0) ini();
    switch (layout_of(module_.module_id())) {
    case Layout::ram3: {
        const uint32_t a = 4 * w;
        if (ram == 0) {
            if (code == TEST_PATTERN) return test_word_a + ((test_bits & 0x3F) << 12);
            const uint32_t s0 = fc(a, code);
            const uint32_t s1 = fc(a + 1, code);
            // Sample 1 is split between two RAMs: its low six bits go to bits 12 to 17 here, its
            // high six to the same bits of RAM 1. For 0xABC that is 0x3C000 here and 0x2A000
            // there.
            return ((s0 & mask_bank[0]) + ((s1 & 0x3F & mask_bank[1]) << 12)) & mask_ram[0];
        }
        if (ram == 1) {
            if (code == TEST_PATTERN) return test_word_b + ((test_bits & 0xFC0) << 6);
            // Sample 2 is evaluated before sample 1. Swapping the two calls would change what
            // stateful styles return.
            const uint32_t s2 = fc(a + 2, code);
            const uint32_t s1 = fc(a + 1, code);
            return ((s2 & mask_bank[2]) + ((s1 & 0xFC0 & mask_bank[1]) << 6)) & mask_ram[1];
        }
        if (ram == 2) {
            if (code == TEST_PATTERN) return test_word_c;
            const uint32_t s3 = fc(a + 3, code);
            // The control bits are ORed in after masking, so mask_ram[2] cannot clear them.
            return ((s3 & mask_bank[3]) & mask_ram[2]) | control_bits(a, code);
        }
        return 0;
    }
    case Layout::bit4: {
        if (ram > 2) return 0;
        uint32_t t[4];
        // All four samples are evaluated whichever RAM is asked for, so stateful styles advance
        // alike in each RAM's pass.
        for (uint32_t k = 0; k < 4; ++k) t[k] = fc(4 * w + k, code);
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            if (ram == 0) v |= encode(t[k] & 0xF, k);
            if (ram == 1) v |= encode((t[k] >> 4) & 0xF, k);
            if (ram == 2) v |= encode((t[k] >> 8) & 0x3, k);
        }
        if (ram == 0) v |= marker_bit(0, w, code) << 17;
        if (ram == 1) v |= (INT1(w) << 16) | (INT5(w) << 17);
        return v;
    }
    case Layout::sample8: return encode_word_to_ram(ram, w, code);
    case Layout::two_channel: return encode_word_to_ram_AWG626(ram, w, code);
    case Layout::sample16:
        return bws_high ? encode_word_to_ram_DWG315_H(ram, w, code) : encode_word_to_ram_DWG315_L(ram, w, code);
    case Layout::none: break;
    }
    return 0;
}

uint32_t WAVEFORM::table_word(int layout, uint32_t ram, uint32_t w, uint32_t code) {
    const Layout_Table& t = layout == 8 ? table_sample8() : table_sample16(layout == 17);
    if (ram >= t.rams) return 0;
    const uint32_t N = t.slots;
    uint32_t s[16];
    for (uint32_t k = 0; k < N; ++k) s[k] = fc(N * w + k, code) & mask_bank[k];
    const uint32_t a = N * w;
    Word_Controls c;
    c.m0 = marker_bit(0, a, code);
    c.m1 = marker_bit(1, a, code);
    c.m2 = marker_bit(2, a, code);
    c.i1 = INT1(a);
    c.w_high = w >= 0x800 ? 1u : 0u;
    // The DOZ:: prefix is required: unqualified, the name would find this member function instead
    // of the packing function.
    return DOZ::table_word(t, ram, s, c) & mask_ram[ram];
}

uint32_t WAVEFORM::encode_word_to_ram(uint32_t ram, uint32_t w, uint32_t code) { return table_word(8, ram, w, code); }

uint32_t WAVEFORM::encode_word_to_ram_DWG315_L(uint32_t ram, uint32_t w, uint32_t code) {
    return table_word(16, ram, w, code);
}

uint32_t WAVEFORM::encode_word_to_ram_DWG315_H(uint32_t ram, uint32_t w, uint32_t code) {
    return table_word(17, ram, w, code);
}

uint32_t WAVEFORM::encode_word_to_ram_AWG626(uint32_t ram, uint32_t w, uint32_t) {
    if (ram >= 6) return 0;
    Wave_Record* const saved = wf;
    uint32_t s[8];
    // fc(), ini() and marker_bit() read the record through wf, so each channel is made current
    // before its samples are taken. The code argument is unused, since each record supplies its
    // own.
    wf = &wf_a;
    if (w == 0) ini();
    for (uint32_t k = 0; k < 4; ++k) s[k] = fc(4 * w + k, static_cast<uint32_t>(wf_a.code)) & mask_bank[k];
    wf = &wf_b;
    if (w == 0) ini();
    for (uint32_t k = 0; k < 4; ++k) s[4 + k] = fc(4 * w + k, static_cast<uint32_t>(wf_b.code)) & mask_bank[k];
    const uint32_t a = 4 * w;
    const uint32_t code_b = static_cast<uint32_t>(wf_b.code);
    Word_Controls c;
    // Markers belong to channel B and are read while wf still points at wf_b; the caller's record
    // is put back only afterwards.
    c.m0 = marker_bit(0, a, code_b);
    c.m1 = marker_bit(1, a, code_b);
    c.m2 = marker_bit(2, a, code_b);
    const uint32_t v = DOZ::table_word(table_two_channel(), ram, s, c);
    wf = saved;
    return v & mask_ram[ram];
}

}  // namespace DOZ
