#pragma once
// Pn_Codes: the sample codes of the PN styles (PNS, PNS_WORD) exactly as
// WAVEFORM::fc gives them, for the download's fast path.
//
// Codes, and the state the generators (WAVEFORM::pns) are left in, are the literal
// generator's whatever samples are asked and in whatever order: shared generators
// (two channels, PN words over PN channels), the thousand-step cap and a restart of
// the PN words included. operator() makes fc's own generator calls, without the
// work around them (the dispatch of fc, the record read again, a level scaled
// again; with the filter on, the taps of a sample whose generator holds a level,
// which all ask that level). run() reproduces the effect of those calls with fewer:
// the generator's state in registers, each tap value once per generator state with
// the sums taken four at a time, PN words from a table of the rows' output bits
// (Pn_Word_Table). A case neither shortcuts (taps that wrap around the data window,
// a filter without taps, a channel without a generator, a generator never started)
// is handed to fc itself.
//
// The record's settings, the filter and the PN word table must not change while
// an instance is used.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "waveform/buffer_pool.h"
#include "waveform/wave_math.h"
#include "waveform/waveform.h"

namespace DOZ {

// What the passes of a download need to compute PN words without stepping the
// rows' registers again (each pass restarts them, and they step through the same
// sequence): each row's output bit after n steps, and the word of window index i
// asked after i steps (in order) and after i+1 (3-RAM RAM 1 asks the third sample
// of a word before the second). Built on first use, for rows with a period of 1
// (the time after n steps is then n exactly), for one record's window, taking at
// most `limit` codes. The bits are made in one tight loop per row, cheaper than
// stepping the generators, so a single pass in order gains from it as well.
struct Pn_Word_Table {
    uint64_t limit = 0;
    bool tried = false;  // built, or found not to apply
    bool usable = false;
    std::vector<ZARK_pns> start;              // each row as restarted
    std::vector<std::vector<uint64_t>> bits;  // bits[r]: bit n in word n / 64
    uint64_t steps = 0;                       // bits known for n < steps
    // The codes of index i after i and after i+1 steps, kept for every index when
    // keep_codes is set (passes that ask again, as the 3-RAM ones), else made from
    // the bits as asked (a pass asked once, in order, whose codes its caller keeps).
    bool keep_codes = true;
    uint64_t length = 0;  // window samples the table was built for
    std::vector<uint16_t> in_order, one_back;
    Stream_Pools* pools = nullptr;  // where bits, in_order and one_back come from, when set
    std::vector<std::array<uint32_t, 4>> part_in, part_back;  // a row's part, by bit * 2 + bit before

    int32_t bit(size_t r, uint64_t n) const { return static_cast<int32_t>((bits[r][n >> 6] >> (n & 63)) & 1u); }
    int32_t bit_before(size_t r, uint64_t n) const { return n >= 1 ? bit(r, n - 1) : start[r].b_prev; }
    // The register after n steps (its bits are the next `order` output bits).
    uint32_t reg(size_t r, uint64_t n) const {
        uint32_t v = 0;
        for (int32_t j = 0; j < start[r].order; ++j) v |= static_cast<uint32_t>(bit(r, n + static_cast<uint64_t>(j))) << j;
        return v;
    }
};

class Pn_Codes {
public:
    // rec: the record whose samples are asked; code: PNS or PNS_WORD. table: the
    // download's PN word table (optional; run() uses it where it applies).
    Pn_Codes(WAVEFORM& g, Wave_Record& rec, uint32_t code, Pn_Word_Table* table = nullptr);

    static bool handles(uint32_t code) { return code == PNS || code == PNS_WORD; }

    // The codes of n addresses asked in that order (out[k] for address[k]), as n
    // calls of operator() give them, for a record whose generators nothing else
    // uses meanwhile (the PN word rows, each its own generator, run side by side).
    void run(const uint32_t* address, uint32_t n, uint16_t* out);

    // g.fc(address, code) with g.wf pointing at the record.
    uint16_t operator()(uint32_t address) {
        if (address < w0_ || address >= w1_) return idle_;
        const uint32_t i = address - static_cast<uint32_t>(w0_);
        if (pn_word_) return pns_word(address, i);
        return filter_ ? pns_filtered(address, i) : pns(address, i);
    }

private:
    // A code remembered for one level value (by its bits).
    struct Level_Code {
        uint64_t bits = 0;
        bool valid = false;
        uint16_t code = 0;
    };

    uint16_t literal(uint32_t address);
    uint16_t scaled(double s) const {
        return static_cast<uint16_t>(round_code((s * k_ + 1.0) * fs_, idle_raw_) & mask_);
    }
    double window(uint32_t i) const { return windowed_ ? g_.windowing(i) : 1.0; }

    uint16_t pns(uint32_t address, uint32_t i) {
        if (ch_ >= g_.pns.size()) return literal(address);
        ZARK_pns& p = g_.pns[ch_];
        const double v = p.value(static_cast<double>(i) + 0.001);
        if (windowed_ || p.transition) return scaled(window(i) * (d2_ * v));
        return level_code(p.b, v);
    }

    // The code of a sample whose taps all ask the generator's level v (output bit
    // b, window off), remembered per level: scaled, filtered when the filter is on.
    uint16_t level_code(int32_t b, double v) {
        Level_Code& c = level_[b & 1];
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        if (!c.valid || c.bits != bits) {
            const double x = d2_ * v;
            double s = x;
            if (filter_) {
                const double* h = g_.filter_isinc.h.data();
                s = 0.0;
                for (int32_t j = 0; j < g_.filter_isinc.n; ++j) s = s + h[j] * x;
            }
            c = {bits, true, scaled(s)};
        }
        return c.code;
    }

    // The filtered code of index i (>= the taps - 1) with its taps asked of gen (the
    // generator or its Run) as the literal loop asks them; v0 is the first one's level.
    template <class Gen>
    [[gnu::always_inline]] uint16_t taps_as_asked(Gen& gen, uint32_t i, double v0) {
        const double* h = g_.filter_isinc.h.data();
        double acc = 0.0 + h[0] * (window(i) * (d2_ * v0));
        for (int32_t j = 1; j < g_.filter_isinc.n; ++j) {
            const uint32_t k = i - static_cast<uint32_t>(j);
            acc = acc + h[j] * (window(k) * (d2_ * gen.value(static_cast<double>(k) + 0.001)));
        }
        return scaled(acc);
    }

    uint16_t pns_filtered(uint32_t address, uint32_t i);
    void run_filtered(const uint32_t* address, uint32_t n, uint16_t* out);
    // d2 * (the level a call at k + 0.001 gets) for k = k0 .. k0+count-1, for a
    // generator p in run's state that none of those calls steps; window off.
    void state_taps(const ZARK_pns::Run& run, const ZARK_pns& p, uint32_t k0, uint32_t count, double* x) const;
    // run() for PN word rows r0 .. r0+R-1 into word_ (n addresses after the restart).
    template <size_t R>
    void word_rows(size_t r0, const uint32_t* address, uint32_t n);
    // run() for PN words from the table: how many of the n addresses it served (0
    // where the table does not apply to the rows' state).
    uint32_t table_words(const uint32_t* address, uint32_t n, uint16_t* out);
    void build_table(size_t rows);
    // The PN word of index i with the rows after m steps.
    uint32_t table_word(uint64_t i, uint64_t m) const;

    uint16_t pns_word(uint32_t address, uint32_t i) {
        if (g_.pns_word_reinit) return literal(address);  // the first call restarts the rows
        uint32_t out = 0;
        const size_t n = g_.pns.size();
        const double t = static_cast<double>(i) + 0.5;
        for (size_t r = 0; r < rows_ && r < n; ++r) {
            ZARK_pns::Run run(g_.pns[r]);
            const uint32_t bit = trunc_u32(run.value_unbranched(t));
            run.store(g_.pns[r]);
            if (pos_[r] < 32) out |= bit << pos_[r];
        }
        return static_cast<uint16_t>(out & mask_);
    }

    WAVEFORM& g_;
    Wave_Record& rec_;
    uint32_t code_;
    bool pn_word_, filter_, windowed_;
    uint64_t w0_, w1_;        // the data window, addresses [w0_, w1_)
    uint16_t idle_;           // fc's code outside the window
    uint32_t idle_raw_;       // the scaling's code for NaN and infinite values
    uint32_t mask_;           // 0xFFF and the function mask
    size_t ch_;
    double d2_, k_, fs_;
    Level_Code level_[2];     // the codes of the two levels (PNS, filter off or on)
    size_t rows_ = 0;         // PN word rows and their bit positions
    std::vector<uint32_t> pos_;
    Pn_Word_Table* table_;
    std::vector<uint32_t> word_;      // run(): the PN words being assembled
    // run() with the filter on: tap values of the generator's states, and the
    // samples whose sums wait for them.
    struct Pending {
        size_t base;   // xs_ index of the sample's own tap value
        uint32_t out;
    };
    std::vector<double> xs_;  // its first xs_n_ values are in use
    size_t xs_n_ = 0;
    std::vector<Pending> pending_;
};

}  // namespace DOZ
