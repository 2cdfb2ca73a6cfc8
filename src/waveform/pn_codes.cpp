#include "waveform/pn_codes.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "waveform/sin_bounds.h"  // KAVEX_VECTOR_CLONES

namespace DOZ {

namespace {

typedef double v4d __attribute__((vector_size(32)));

// The four filter sums of samples whose own tap values are x0[0], x0[1], x0[2],
// x0[3] (the taps of sample m reach back from x0[m]): acc[m] = the sum over j
// ascending of h[j] * x0[m - j], from 0.0, each product and sum rounded, as the
// literal filter loop adds them.
KAVEX_VECTOR_CLONES void fir4_consecutive(const double* x0, const double* h, uint32_t taps, double* acc) {
    v4d a = {0.0, 0.0, 0.0, 0.0};
    for (uint32_t j = 0; j < taps; ++j) {
        v4d x;
        std::memcpy(&x, x0 - static_cast<ptrdiff_t>(j), sizeof x);
        a = a + h[j] * x;
    }
    std::memcpy(acc, &a, sizeof a);
}

// A generator's state between two steps, as ZARK_pns::level reads it for a
// time after its last step, times the style's scale d2 (window off).
struct Edge_State {
    double time;  // the last step's time
    double edge;  // the rise or fall time of the bit it set
    double dv;    // v_high - v_low
    double past;  // the level once the edge is over
    double v_high, v_low;
    double d2;
    bool high;  // the bit is 1 (rising)
};

// x[k] = d2 * the level at time (k0 + k) + 0.001, k < count, with the operations
// of ZARK_pns::level on a bit that changed at the last step.
inline __attribute__((always_inline)) double edge_tap(const Edge_State& s, uint32_t k) {
    const double e = (static_cast<double>(k) + 0.001) - s.time;
    if (!(e <= s.edge)) return s.d2 * s.past;
    const double q = s.dv * e / s.edge;
    return s.d2 * (s.high ? q + s.v_low : s.v_high - q);
}

// Four at a time in GCC's vector types (one AVX2 register, two SSE2 ones in the
// clones); the quotient is taken in every lane and is not used past the edge.
// The indices are below 2^32, so k0 + k as a double is exact.
KAVEX_VECTOR_CLONES uint32_t edge_taps_by_4(const Edge_State& s, uint32_t k0, uint32_t count, double* x) {
    typedef int64_t v4i __attribute__((vector_size(32)));
    const v4d lanes = {0.0, 1.0, 2.0, 3.0};
    const double past = s.d2 * s.past;
    const v4d pasts = {past, past, past, past};
    const double sign = s.high ? 1.0 : -1.0, base = s.high ? s.v_low : s.v_high;
    uint32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const v4d e = ((static_cast<double>(k0 + k) + lanes) + 0.001) - s.time;
        const v4d q = s.dv * e / s.edge;
        // q + v_low rising, v_high - q falling: the same sums with q or -q.
        const v4d edge = s.d2 * (base + sign * q);
        const v4i on = e <= s.edge;
        const v4d v = (v4d)(((v4i)edge & on) | ((v4i)pasts & ~on));
        std::memcpy(x + k, &v, sizeof v);
    }
    return k;
}

void edge_taps(const Edge_State& s, uint32_t k0, uint32_t count, double* x) {
    // Most calls add one value; a new state asks for as many as the filter has taps.
    const uint32_t k = count >= 8 ? edge_taps_by_4(s, k0, count, x) : 0;
    for (uint32_t j = k; j < count; ++j) x[j] = edge_tap(s, k0 + j);
}

}  // namespace

Pn_Codes::Pn_Codes(WAVEFORM& g, Wave_Record& rec, uint32_t code, Pn_Word_Table* table)
    : g_(g),
      rec_(rec),
      code_(code),
      pn_word_(code == PNS_WORD),
      filter_(g.isinc_on),
      windowed_(g.window >= 1 && g.window <= 3),
      w0_(rec.delay),
      w1_(static_cast<uint64_t>(rec.delay) + rec.data_length),
      idle_(static_cast<uint16_t>(g.idle_code & 0xFFFu & g.function_mask)),
      idle_raw_(g.idle_code),
      mask_(0xFFFu & g.function_mask),
      ch_(rec.channel),
      d2_(rec.para_d[2]),
      k_(g.scaling_factor),
      fs_(static_cast<double>(g.full_scale)),
      table_(table) {
    if (!pn_word_) return;
    rows_ = std::min<size_t>(g.para_grid_rows, g.para_grid.size());
    pos_.resize(rows_);
    for (size_t r = 0; r < rows_; ++r) {
        const std::vector<double>& row = g.para_grid[r];
        pos_[r] = trunc_u32((row.empty() ? 0.0 : row[0]) * 1.01);
    }
}

uint16_t Pn_Codes::literal(uint32_t address) {
    Wave_Record* const saved = g_.wf;
    g_.wf = &rec_;
    const uint32_t c = g_.fc(address, code_);
    g_.wf = saved;
    return static_cast<uint16_t>(c);
}

template <size_t R>
void Pn_Codes::word_rows(size_t r0, const uint32_t* address, uint32_t n) {
    // R rows side by side, each with its state in registers: their steps are
    // independent, so the processor overlaps them.
    ZARK_pns::Run run[R];
    uint32_t pos[R];
    for (size_t j = 0; j < R; ++j) {
        run[j] = ZARK_pns::Run(g_.pns[r0 + j]);
        pos[j] = pos_[r0 + j];
    }
    for (uint32_t q = 0; q < n; ++q) {
        const uint32_t a = address[q];
        if (a < w0_ || a >= w1_) continue;
        const double t = static_cast<double>(a - static_cast<uint32_t>(w0_)) + 0.5;
        uint32_t w = 0;
#pragma GCC unroll 4
        for (size_t j = 0; j < R; ++j) {
            const uint32_t bit = trunc_u32(run[j].value_unbranched(t));
            if (pos[j] < 32) w |= bit << pos[j];
        }
        word_[q] |= w;
    }
    for (size_t j = 0; j < R; ++j) run[j].store(g_.pns[r0 + j]);
}

void Pn_Codes::run(const uint32_t* address, uint32_t n, uint16_t* out) {
    uint32_t k = 0;
    if (!pn_word_ && ch_ >= g_.pns.size()) {
        for (; k < n; ++k) out[k] = (*this)(address[k]);
        return;
    }
    if (!pn_word_ && filter_) {
        run_filtered(address, n, out);
        return;
    }
    if (!pn_word_) {
        ZARK_pns& p = g_.pns[ch_];
        ZARK_pns::Run run(p);
        for (; k < n; ++k) {
            const uint32_t a = address[k];
            if (a < w0_ || a >= w1_) {
                out[k] = idle_;
                continue;
            }
            const uint32_t i = a - static_cast<uint32_t>(w0_);
            const double v = run.value(static_cast<double>(i) + 0.001);
            out[k] = windowed_ || run.transition() ? scaled(window(i) * (d2_ * v)) : level_code(run.bit(), v);
        }
        run.store(p);
        return;
    }
    // PN words: the rows restart at the first call inside the window, as in
    // pns_word; then from the table, or row by row.
    for (; k < n && g_.pns_word_reinit; ++k) {
        const uint32_t a = address[k];
        if (a >= w0_ && a < w1_) {
            g_.pns_word_restart();
            break;
        }
        out[k] = idle_;
    }
    if (k < n && table_) k += table_words(address + k, n - k, out + k);
    if (k == n) return;
    word_.assign(n - k, 0);
    const size_t rows = std::min(rows_, g_.pns.size());
    size_t r = 0;
    for (; r + 4 <= rows; r += 4) word_rows<4>(r, address + k, n - k);
    switch (rows - r) {
    case 3: word_rows<3>(r, address + k, n - k); break;
    case 2: word_rows<2>(r, address + k, n - k); break;
    case 1: word_rows<1>(r, address + k, n - k); break;
    default: break;
    }
    for (uint32_t q = k; q < n; ++q) {
        const uint32_t a = address[q];
        out[q] = (a < w0_ || a >= w1_) ? idle_ : static_cast<uint16_t>(word_[q - k] & mask_);
    }
}

void Pn_Codes::state_taps(const ZARK_pns::Run& run, const ZARK_pns& p, uint32_t k0, uint32_t count,
                          double* x) const {
    // value() in a state it does not leave (ZARK_pns::level at e = t - the step's
    // time), times the style's scale; the window is off, so fc2's factor is 1.
    const int32_t b = run.bit(), bp = run.bit_before();
    if (b == bp) {
        std::fill(x, x + count, d2_ * (b == 1 ? p.v_high : p.v_low));
        return;
    }
    const bool high = b == 1;
    edge_taps({run.step_time(), high ? p.tr : p.tf, p.v_high - p.v_low, high ? p.v_high : p.v_low, p.v_high,
               p.v_low, d2_, high},
              k0, count, x);
}

void Pn_Codes::run_filtered(const uint32_t* address, uint32_t n, uint16_t* out) {
    // As pns_filtered, with the generator's state in registers and the taps summed
    // in batches: a tap's value depends only on the generator's state and its
    // index, so each is asked once per state (a segment of xs_), and the samples'
    // sums wait in pending_, pointing into their state's segment, until enough of
    // them are there to be summed side by side.
    const int32_t taps = g_.filter_isinc.n;
    if (taps <= 0) {
        for (uint32_t q = 0; q < n; ++q) out[q] = (*this)(address[q]);
        return;
    }
    const uint32_t nt = static_cast<uint32_t>(taps);
    const double* h = g_.filter_isinc.h.data();
    ZARK_pns& p = g_.pns[ch_];
    if (!p.initialised()) {
        for (uint32_t q = 0; q < n; ++q) out[q] = (*this)(address[q]);
        return;
    }
    constexpr size_t batch = 512;
    ZARK_pns::Run run(p);
    xs_n_ = 0;
    pending_.clear();
    bool seg_valid = false;  // xs_[seg ..] holds the current state's values from index seg_lo
    size_t seg = 0;
    uint32_t seg_lo = 0;
    auto flush = [&] {
        const size_t np = pending_.size();
        const double* xs = xs_.data();
        size_t q = 0;
        for (; q + 4 <= np; q += 4) {
            const size_t b0 = pending_[q].base;
            if (pending_[q + 1].base == b0 + 1 && pending_[q + 2].base == b0 + 2 && pending_[q + 3].base == b0 + 3) {
                // Four samples in a row of one state: their taps side by side.
                double acc[4];
                fir4_consecutive(xs + b0, h, nt, acc);
                for (size_t m = 0; m < 4; ++m) out[pending_[q + m].out] = scaled(acc[m]);
                continue;
            }
            const double* x0 = xs + pending_[q].base;
            const double* x1 = xs + pending_[q + 1].base;
            const double* x2 = xs + pending_[q + 2].base;
            const double* x3 = xs + pending_[q + 3].base;
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            for (uint32_t j = 0; j < nt; ++j) {
                const double hj = h[j];
                const ptrdiff_t d = -static_cast<ptrdiff_t>(j);
                a0 = a0 + hj * x0[d];
                a1 = a1 + hj * x1[d];
                a2 = a2 + hj * x2[d];
                a3 = a3 + hj * x3[d];
            }
            out[pending_[q].out] = scaled(a0);
            out[pending_[q + 1].out] = scaled(a1);
            out[pending_[q + 2].out] = scaled(a2);
            out[pending_[q + 3].out] = scaled(a3);
        }
        for (; q < np; ++q) {
            const double* x = xs + pending_[q].base;
            double a = 0.0;
            for (uint32_t j = 0; j < nt; ++j) a = a + h[j] * x[-static_cast<ptrdiff_t>(j)];
            out[pending_[q].out] = scaled(a);
        }
        pending_.clear();
        // Of the values, only the current state's last ones can be asked again.
        if (!seg_valid) {
            xs_n_ = 0;
            return;
        }
        const size_t len = xs_n_ - seg, keep = std::min<size_t>(len, 2 * static_cast<size_t>(nt) + 8);
        std::memmove(xs_.data(), xs_.data() + (xs_n_ - keep), keep * sizeof(double));
        xs_n_ = keep;
        seg = 0;
        seg_lo += static_cast<uint32_t>(len - keep);
    };
    for (uint32_t q = 0; q < n; ++q) {
        const uint32_t a = address[q];
        if (a < w0_ || a >= w1_) {
            out[q] = idle_;
            continue;
        }
        const uint32_t i = a - static_cast<uint32_t>(w0_);
        const double t = static_cast<double>(i) + 0.001;
        if (i + 1 < nt) {
            // Taps that wrap around the window: fc itself, on the stored state.
            seg_valid = false;
            run.store(p);
            out[q] = literal(a);
            run = ZARK_pns::Run(p);
            continue;
        }
        if (run.next_step() < t) seg_valid = false;  // this call steps: a new state
        const double v0 = run.value(t);
        if (run.next_step() < t) {
            // Stopped at the step cap: the later taps step too. Ask them as fc does.
            out[q] = taps_as_asked(run, i, v0);
            seg_valid = false;
            continue;
        }
        if (!run.transition() && !windowed_) {
            // A level: every tap asks it.
            out[q] = level_code(run.bit(), v0);
            continue;
        }
        // The tap values of this state for indices i-n+1 .. i (none steps: all ask
        // times before t), in the current segment or a new one.
        const uint32_t lo = i + 1 - nt;
        if (!seg_valid || lo < seg_lo || i >= seg_lo + (xs_n_ - seg) + nt) {
            seg = xs_n_;
            seg_lo = lo;
            seg_valid = true;
        }
        const uint32_t have = seg_lo + static_cast<uint32_t>(xs_n_ - seg);
        if (have <= i) {
            xs_n_ = seg + (i + 1 - seg_lo);
            if (xs_.size() < xs_n_) xs_.resize(std::max(xs_n_, 2 * xs_.size()));
            double* x = xs_.data() + seg + (have - seg_lo);
            if (windowed_)
                for (uint32_t k = have; k <= i; ++k)
                    *x++ = window(k) * (d2_ * run.value(static_cast<double>(k) + 0.001));
            else
                state_taps(run, p, have, i + 1 - have, x);
        }
        pending_.push_back({seg + (i - seg_lo), q});
        if (pending_.size() >= batch) flush();
    }
    flush();
    run.store(p);
}

uint16_t Pn_Codes::pns_filtered(uint32_t address, uint32_t i) {
    // The literal filter asks the style at i, i-1, ..., i-n+1 in that order. Only
    // the first call can step the generator, unless it stopped at the step cap:
    // the others ask earlier times. So when it did not, and the generator holds a
    // level, every tap gets that level and the code is the level's.
    const int32_t n = g_.filter_isinc.n;
    if (n <= 0 || i + 1 < static_cast<uint32_t>(n) || ch_ >= g_.pns.size()) return literal(address);
    ZARK_pns& p = g_.pns[ch_];
    const double t = static_cast<double>(i) + 0.001;
    const double v0 = p.value(t);
    const bool settled = p.initialised() && !(p.time + p.ck < t);
    if (settled && !p.transition && !windowed_) return level_code(p.b, v0);
    // The taps as the literal loop asks them (none of them wraps: i >= n-1).
    return taps_as_asked(p, i, v0);
}

}  // namespace DOZ

namespace DOZ {

void Pn_Codes::build_table(size_t rows) {
    // Only from the rows as just restarted: no step yet, period 1.
    Pn_Word_Table& T = *table_;
    const uint64_t L = w1_ - w0_;
    for (size_t r = 0; r < rows; ++r) {
        const ZARK_pns& p = g_.pns[r];
        if (!p.initialised() || p.time != 0.0 || p.ck != 1.0) return;
    }
    T.tried = true;
    if (L == 0 || (T.keep_codes && 2 * L > T.limit)) return;
    for (size_t r = 0; r < rows; ++r) {
        const ZARK_pns& p = g_.pns[r];
        if (p.order < 1 || p.order > 31 || (p.r >> p.order) != 0 || p.b != static_cast<int32_t>(p.r & 1u) ||
            p.b_prev != p.b)
            return;
    }
    T.start.assign(g_.pns.begin(), g_.pns.begin() + static_cast<ptrdiff_t>(rows));
    T.steps = L + 40;
    const size_t nwords = static_cast<size_t>((T.steps + 63) / 64);
    if (T.pools == nullptr) {
        T.bits.assign(rows, std::vector<uint64_t>(nwords, 0));
    } else {
        // Every word is written below.
        for (std::vector<uint64_t>& b : T.bits) T.pools->bits.give(std::move(b));
        T.bits.resize(rows);
        for (std::vector<uint64_t>& b : T.bits) b = T.pools->bits.take(nwords);
    }
    for (size_t r = 0; r < rows; ++r) {
        // ZARK_pns::step on a register below 2^order: shift toward bit 0, the
        // feedback in at bit order-1. The register holds the next `order` output
        // bits, and the step is linear over GF(2): from order 8 up, eight steps at
        // a time take the eight bits that enter at the top from one table per
        // register byte (the XOR of the tables' entries for the register's bytes).
        const ZARK_pns& p = T.start[r];
        const uint32_t mask = p.feedback_mask();
        const int32_t top = p.order - 1;
        auto step = [&](uint32_t reg) {
            return ZARK_pns::shifted(reg, static_cast<uint32_t>(__builtin_parity(mask & reg)), top);
        };
        uint32_t reg = p.r;
        uint64_t* out = T.bits[r].data();
        if (p.order >= 8) {
            const unsigned high = static_cast<unsigned>(p.order - 8);
            std::vector<std::array<uint32_t, 256>> enter((static_cast<size_t>(p.order) + 7) / 8);
            for (size_t b = 0; b < enter.size(); ++b)
                for (uint32_t v = 0; v < 256; ++v) {
                    uint32_t x = (v << (8 * b)) & ((1u << p.order) - 1u);
                    for (int k = 0; k < 8; ++k) x = step(x);
                    enter[b][v] = x >> high;
                }
            for (size_t w = 0; w < nwords; ++w) {
                uint64_t v = 0;
                for (unsigned k = 0; k < 64; k += 8) {
                    v |= static_cast<uint64_t>(reg & 0xFFu) << k;
                    uint32_t in = 0;
                    for (size_t b = 0; b < enter.size(); ++b) in ^= enter[b][(reg >> (8 * b)) & 0xFFu];
                    reg = (reg >> 8) | (in << high);
                }
                out[w] = v;
            }
            continue;
        }
        for (size_t w = 0; w < nwords; ++w) {
            uint64_t v = 0;
            for (unsigned k = 0; k < 64; ++k) {
                v |= static_cast<uint64_t>(reg & 1u) << k;
                reg = step(reg);
            }
            out[w] = v;
        }
    }
    // With the rows after m = i steps, index i asks at e = 0.5 after the last step;
    // after m = i + 1, at e = -0.5 (both exact). Each row's part of the word then
    // depends only on its last two bits.
    T.length = L;
    T.part_in.assign(rows, {});
    T.part_back.assign(rows, {});
    std::vector<std::array<uint32_t, 4>>&part_in = T.part_in, &part_back = T.part_back;
    for (size_t r = 0; r < rows; ++r) {
        const ZARK_pns& p = T.start[r];
        for (int32_t bb = 0; bb < 4; ++bb) {
            const int32_t b = bb >> 1, bp = bb & 1;
            const uint32_t in = trunc_u32(ZARK_pns::level(b, bp, 0.5, p.v_high, p.v_low, p.tr, p.tf));
            const uint32_t back = trunc_u32(ZARK_pns::level(b, bp, -0.5, p.v_high, p.v_low, p.tr, p.tf));
            part_in[r][static_cast<size_t>(bb)] = pos_[r] < 32 ? in << pos_[r] : 0u;
            part_back[r][static_cast<size_t>(bb)] = pos_[r] < 32 ? back << pos_[r] : 0u;
        }
    }
    if (!T.keep_codes) {
        T.usable = true;
        return;
    }
    for (std::vector<uint16_t>* v : {&T.in_order, &T.one_back}) {
        if (T.pools == nullptr) {
            v->resize(L);
        } else if (v->size() != L) {
            T.pools->codes.give(std::move(*v));
            *v = T.pools->codes.take(L);
        }
    }
    // Sample by sample, all rows at once; each row's bits i-1, i, i+1 read from
    // its bit words.
    std::vector<const uint64_t*> words(rows);
    std::vector<uint32_t> prev(rows);
    for (size_t r = 0; r < rows; ++r) {
        words[r] = T.bits[r].data();
        prev[r] = static_cast<uint32_t>(T.start[r].b_prev & 1);  // the bit before step 0
    }
    for (uint64_t i = 0; i < L; ++i) {
        uint32_t in = 0, back = 0;
        for (size_t r = 0; r < rows; ++r) {
            const uint64_t* w = words[r];
            const uint32_t b = static_cast<uint32_t>((w[i >> 6] >> (i & 63)) & 1u);
            const uint32_t next = static_cast<uint32_t>((w[(i + 1) >> 6] >> ((i + 1) & 63)) & 1u);
            in |= part_in[r][b * 2 + prev[r]];
            back |= part_back[r][next * 2 + b];
            prev[r] = b;
        }
        T.in_order[i] = static_cast<uint16_t>(in & mask_);
        T.one_back[i] = static_cast<uint16_t>(back & mask_);
    }
    T.usable = true;
}

uint32_t Pn_Codes::table_word(uint64_t i, uint64_t m) const {
    const Pn_Word_Table& T = *table_;
    const double e = (static_cast<double>(i) + 0.5) - static_cast<double>(m);
    uint32_t out = 0;
    for (size_t r = 0; r < T.start.size(); ++r) {
        const ZARK_pns& p = T.start[r];
        const uint32_t bit =
            trunc_u32(ZARK_pns::level(T.bit(r, m), T.bit_before(r, m), e, p.v_high, p.v_low, p.tr, p.tf));
        if (pos_[r] < 32) out |= bit << pos_[r];
    }
    return out;
}

uint32_t Pn_Codes::table_words(const uint32_t* address, uint32_t n, uint16_t* out) {
    Pn_Word_Table& T = *table_;
    const size_t rows = std::min(rows_, g_.pns.size());
    if (rows == 0) return 0;
    if (!T.tried) build_table(rows);
    if (!T.usable || T.start.size() != rows || T.length != w1_ - w0_) return 0;
    const bool kept = T.in_order.size() == T.length;
    // The code of index i after i steps (in) or i+1 (back) from the rows' bits.
    auto made = [&](uint64_t i, bool back) {
        uint32_t v = 0;
        for (size_t r = 0; r < rows; ++r)
            v |= back ? T.part_back[r][static_cast<size_t>(T.bit(r, i + 1) * 2 + T.bit(r, i))]
                      : T.part_in[r][static_cast<size_t>(T.bit(r, i) * 2 + T.bit_before(r, i))];
        return static_cast<uint16_t>(v & mask_);
    };
    // The rows must be where the table's sequence has them after some n steps.
    const double t0 = g_.pns[0].time;
    if (!(t0 >= 0.0 && t0 < static_cast<double>(T.steps - 40))) return 0;
    uint64_t steps = static_cast<uint64_t>(t0);
    for (size_t r = 0; r < rows; ++r) {
        const ZARK_pns &p = g_.pns[r], &s = T.start[r];
        if (!p.initialised() || p.order != s.order || p.seed != s.seed || p.ck != s.ck || p.tr != s.tr ||
            p.tf != s.tf || p.v_high != s.v_high || p.v_low != s.v_low || p.time != static_cast<double>(steps) ||
            p.b != T.bit(r, steps) || p.b_prev != T.bit_before(r, steps) || p.r != T.reg(r, steps))
            return 0;
    }
    // Each call steps the rows up to index i (at most 1000 steps), as value() does
    // with a period of 1: the time i + 0.5 is past step i and before step i+1.
    bool called = false;
    for (uint32_t q = 0; q < n; ++q) {
        const uint32_t a = address[q];
        if (a < w0_ || a >= w1_) {
            out[q] = idle_;
            continue;
        }
        const uint64_t i = a - w0_;
        const uint64_t m = i > steps ? std::min<uint64_t>(i, steps + 1000) : steps;
        if (m == i)
            out[q] = kept ? T.in_order[i] : made(i, false);
        else if (m == i + 1)
            out[q] = kept ? T.one_back[i] : made(i, true);
        else
            out[q] = static_cast<uint16_t>(table_word(i, m) & mask_);
        steps = m;
        called = true;
    }
    if (called) {
        for (size_t r = 0; r < rows; ++r) {
            ZARK_pns& p = g_.pns[r];
            p.r = T.reg(r, steps);
            p.b = T.bit(r, steps);
            p.b_prev = T.bit_before(r, steps);
            p.time = static_cast<double>(steps);
            p.transition = p.b != p.b_prev;
        }
    }
    return n;
}

}  // namespace DOZ
