#pragma once
// Wave_Stream: the download's fast path to the memory words of one waveform.
//
// The literal generator (WAVEFORM::wave_function) recomputes every sample of a word
// for each RAM, and with the inverse-sinc filter on every style value once per tap.
// Wave_Stream computes each sample code once per download (kept as 16-bit codes, at
// most `code_limit` of them; beyond that, once per RAM pass) and each style value once
// per block, then packs the words of the requested RAM from those codes. The words are
// identical to wave_function's, word for word. The sine styles take their sines a
// block at a time as brackets of the C library's value (sin_bounds.h); a sample whose
// bracket straddles two codes is computed literally.
//
// Styles whose value depends on the order of evaluation (PNS, PNS_WORD, TWO_TONE)
// are replayed: in the layouts where every RAM pass evaluates the same samples in
// the same order from the same restart (4-bit, 8-sample, two-channel, 16-sample),
// the literal generator evaluates one pass, in that order, once per download, and
// every pass packs those codes; the generator is left as a literal pass leaves it.
// In the 3-RAM layout, whose passes evaluate different samples in different
// orders, TWO_TONE takes the stateless path when its divisor latch is already
// settled, and the PN styles are computed in each pass's own order. The PN codes,
// replayed or not, come from Pn_Codes (pn_codes.h): the literal generator's calls
// on the same generators, without the overhead around them.
//
// Contract: words of one RAM are asked from word 0 upward, in increasing order, as the
// download does (word 0 restarts the stateful styles, like wave_function). The
// generator's settings and records must not change while the stream is used, except
// bws_high (read at each call); call invalidate() after changing anything else.
// Memory: the code cache (2 bytes per sample, at most code_limit samples) and
// per-block scratch; nothing grows with the waveform beyond that. The cache, the
// replayed pass and the PN word table's codes and bits are taken from the
// generator's pools (buffer_pool.h) and given back to them when the stream ends,
// so the next download of the module reuses that memory.

#include <array>
#include <cstdint>
#include <vector>

#include "waveform/layouts.h"
#include "waveform/pn_codes.h"
#include "waveform/sin_bounds.h"
#include "waveform/waveform.h"

namespace DOZ {

// A memory word in the download's stream form: bits 16 and 17 of the 18-bit
// word move to bits 22 and 23 of the 3-byte group.
inline uint32_t stream_word(uint32_t w) { return ((w & 0x30000u) << 6) | (w & 0xFFFFu); }

class Wave_Stream {
public:
    static constexpr uint64_t default_code_limit = 16u * 1024u * 1024u;

    // word_count: the words per RAM of the download (W).
    Wave_Stream(WAVEFORM& gen, uint32_t word_count, uint64_t code_limit = default_code_limit);
    ~Wave_Stream();
    Wave_Stream(const Wave_Stream&) = delete;
    Wave_Stream& operator=(const Wave_Stream&) = delete;

    // Words first .. first+n-1 of RAM ram into out[0..n-1]: the values of
    // gen.wave_function(ram, w, code) asked in that order.
    void words(uint32_t ram, uint32_t first, uint32_t n, uint32_t code, uint32_t* out);

    // The same words, each packed into three bytes, low byte first, with bits 16 and 17
    // moved to bits 22 and 23 of the group (the stream form of the download).
    void stream_bytes(uint32_t ram, uint32_t first, uint32_t n, uint32_t code, uint8_t* out);

    // True when the code (in the two-channel layout: both channel codes) is computed
    // by the fast path; false when the literal generator serves it.
    bool fast(uint32_t code) const;

    // Forgets the cached codes (their memory goes back to the generator's pool).
    void invalidate();

    // Half-width of the sine brackets (sin_bounds.h). A wider one computes more
    // samples literally, with the same codes; tests use it to reach that path.
    void set_bracket_width(double w) { bracket_width_ = w > sin_bound_width ? w : sin_bound_width; }
    // Which build of the sine kernel makes the brackets (sin_bounds.h): the best
    // one here unless a test or a benchmark asks for another. The codes are the same.
    void set_sin_kernel(Sin_Kernel k) { sin_kernel_ = k; }

private:
    struct Channel_Codes {
        std::vector<uint16_t> codes;  // one pass of codes, addresses 0 .. samples-1
        bool valid = false;
        uint32_t code = 0;
        double ini_phase = 0.0;
    };
    struct Ram_Lut {
        bool built = false;
        const Layout_Table* table = nullptr;
        uint32_t ones = 0;                        // constant 1 bits (after the RAM mask)
        std::array<int8_t, 5> control_pos{};      // m0, m1, m2, i1, w_high positions or -1
        struct Entry {
            uint32_t offset;  // into flat: 64 words per entry
            uint8_t channel;  // which code array: two-channel B slots read channel 1
            uint8_t slot;     // slot within that channel's word
            uint8_t shift;    // 0: the code's low six bits, 6: its high six bits
        };
        std::vector<Entry> entries;  // only slot halves that put bits in this RAM
        std::vector<uint32_t> flat;
    };

    // v holds n codes (unspecified values), from the generator's pool when it grows.
    void hold(std::vector<uint16_t>& v, size_t n);
    // Gives every pooled vector back.
    void release_codes();
    static bool stateful(uint32_t code);
    // The layout replays stateful styles (see above).
    bool replayed() const;
    // The 3-RAM TWO_TONE pass of RAM `ram` may take the stateless path.
    bool two_tone_settled(uint32_t ram) const;
    // Evaluates one pass in the literal order into replay_ and keeps the state it
    // leaves (replay_state_).
    void replay_pass(uint32_t code);
    void restore_replay_state();
    // One channel's codes of addresses 0 .. samples-1, asked in order, into out.
    void channel_pass(Wave_Record& rec, uint32_t code, uint64_t samples, uint16_t* out);
    // The codes a 3-RAM pass of a PN style asks for words first .. first+n-1,
    // four slots a word, computed in the pass's order.
    const uint16_t* pn_ram3_codes(uint32_t ram, uint32_t first, uint32_t n, uint32_t code);
    // Codes of addresses [first, first + count) of a record into out.
    void compute_codes(Wave_Record& rec, uint32_t code, uint64_t first, uint32_t count, uint16_t* out);
    void scaled_block(uint32_t code, uint32_t i0, uint32_t count, uint16_t* out);
    // scaled_block for a style whose value is one sine, filter and window off:
    // the codes straight from the sines (sine_codes), no bracket kept in memory.
    void sine_block(uint32_t code, uint32_t i0, uint32_t count, uint16_t* out);
    // Styles computed as brackets of their sine (sin_bounds.h).
    static bool bracketed(uint32_t code);
    // lo[t] <= the literal style value fc2(idx[t]) <= hi[t]; equal for the styles
    // that are not bracketed.
    void style_bounds(uint32_t code, const uint32_t* idx, uint32_t n, double* lo, double* hi);
    // Pointer to the codes of addresses [first, first + count) of a channel.
    const uint16_t* channel_codes(int ch, Wave_Record& rec, uint32_t code, uint64_t first, uint32_t count);
    void table_words(const Layout_Table& t, int lut_index, uint32_t ram, uint32_t first, uint32_t n,
                     uint32_t code, uint32_t* out);
    const Ram_Lut& lut_for(const Layout_Table& t, int lut_index, uint32_t ram);

    WAVEFORM& g;
    uint32_t word_count;
    uint64_t code_limit;
    Channel_Codes cache[2];
    std::vector<uint16_t> block[2];  // codes of one request when the cache does not fit
    std::vector<double> scratch_x, scratch_xhi, scratch_acc, scratch_acc_hi, scratch_arg, scratch_lo2, scratch_hi2;
    std::vector<uint32_t> scratch_idx;
    std::vector<int32_t> scratch_codes;
    std::vector<uint32_t> scratch_left;  // sine_block: the samples sine_codes leaves
    std::array<Ram_Lut, 24> luts;    // 8-sample, two-channel, 16 low, 16 high: 6 RAMs each
    // The replayed pass: the codes of each channel, addresses 0 .. samples-1.
    struct Replay_State {
        std::vector<ZARK_pns> pns;
        bool pns_word_reinit = false;
        uint32_t div[4] = {};
        double ini_phase = 0.0;
    };
    double bracket_width_ = sin_bound_width;
    Sin_Kernel sin_kernel_ = Sin_Kernel::best;
    bool pass_fast_ = false;  // this 3-RAM TWO_TONE pass takes the stateless path
    bool replay_valid_ = false;
    bool replay_restarts_ = false;  // the replayed pass restarted its PN words
    uint32_t replay_code_ = 0;
    std::vector<uint16_t> replay_[2];
    std::vector<uint16_t> pn_block_;  // pn_ram3_codes' codes of one request
    std::vector<uint32_t> pn_address_;  // and the addresses it asks, in order
    std::vector<uint16_t> pn_out_;
    Pn_Word_Table pn_table_;  // the download's PN word rows (pn_codes.h)
    Replay_State replay_state_;
};

}  // namespace DOZ
