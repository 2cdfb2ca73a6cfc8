#include "waveform/pn_codes.h"

#include <algorithm>

namespace DOZ {

Pn_Codes::Pn_Codes(WAVEFORM& g, Wave_Record& rec, uint32_t code)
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
      fs_(static_cast<double>(g.full_scale)) {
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
            if (windowed_ || run.transition()) {
                out[k] = scaled(window(i) * (d2_ * v));
                continue;
            }
            Level_Code& c = level_[run.bit() & 1];
            const uint64_t bits = std::bit_cast<uint64_t>(v);
            if (!c.valid || c.bits != bits) c = {bits, true, scaled(d2_ * v)};
            out[k] = c.code;
        }
        run.store(p);
        return;
    }
    // PN words: the call that restarts the rows as fc makes it, then row by row.
    for (; k < n && g_.pns_word_reinit; ++k) out[k] = (*this)(address[k]);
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

void Pn_Codes::run_filtered(const uint32_t* address, uint32_t n, uint16_t* out) {
    // As pns_filtered, with the generator's state in registers and the taps of the
    // samples asked while it holds one state (no call steps it) summed together:
    // a tap's value depends only on the state and its index, so each is asked once
    // per state (xs_, indices xlo_ ..) and the samples' sums wait in pending_ until
    // the state changes.
    const int32_t taps = g_.filter_isinc.n;
    if (taps <= 0) {
        for (uint32_t q = 0; q < n; ++q) out[q] = (*this)(address[q]);
        return;
    }
    const uint32_t nt = static_cast<uint32_t>(taps);
    const double* h = g_.filter_isinc.h.data();
    ZARK_pns& p = g_.pns[ch_];
    ZARK_pns::Run run(p);
    xs_.clear();
    pending_.clear();
    uint32_t xlo = 0;  // index of xs_[0]
    auto flush = [&] {
        const size_t np = pending_.size();
        size_t q = 0;
        for (; q + 4 <= np; q += 4) {
            const double* x[4];
            for (int l = 0; l < 4; ++l) x[l] = xs_.data() + (pending_[q + l].i - xlo);
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            for (uint32_t j = 0; j < nt; ++j) {
                const double hj = h[j];
                a0 = a0 + hj * x[0][-static_cast<ptrdiff_t>(j)];
                a1 = a1 + hj * x[1][-static_cast<ptrdiff_t>(j)];
                a2 = a2 + hj * x[2][-static_cast<ptrdiff_t>(j)];
                a3 = a3 + hj * x[3][-static_cast<ptrdiff_t>(j)];
            }
            out[pending_[q].out] = scaled(a0);
            out[pending_[q + 1].out] = scaled(a1);
            out[pending_[q + 2].out] = scaled(a2);
            out[pending_[q + 3].out] = scaled(a3);
        }
        for (; q < np; ++q) {
            const double* x = xs_.data() + (pending_[q].i - xlo);
            double a = 0.0;
            for (uint32_t j = 0; j < nt; ++j) a = a + h[j] * x[-static_cast<ptrdiff_t>(j)];
            out[pending_[q].out] = scaled(a);
        }
        pending_.clear();
    };
    auto forget = [&] {  // the state changes: its tap values go
        flush();
        xs_.clear();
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
            forget();
            run.store(p);
            out[q] = literal(a);
            run = ZARK_pns::Run(p);
            continue;
        }
        if (run.next_step() < t) forget();  // this call steps
        const double v0 = run.value(t);
        if (run.next_step() < t) {
            // Stopped at the step cap: the later taps step too. Ask them as fc does.
            double acc = 0.0 + h[0] * (window(i) * (d2_ * v0));
            for (uint32_t j = 1; j < nt; ++j) {
                const uint32_t k = i - j;
                acc = acc + h[j] * (window(k) * (d2_ * run.value(static_cast<double>(k) + 0.001)));
            }
            out[q] = scaled(acc);
            xs_.clear();
            continue;
        }
        if (!run.transition() && !windowed_) {
            // A level: every tap asks it.
            Level_Code& c = level_[run.bit() & 1];
            const uint64_t bits = std::bit_cast<uint64_t>(v0);
            if (!c.valid || c.bits != bits) {
                const double x = d2_ * v0;
                double acc = 0.0;
                for (uint32_t j = 0; j < nt; ++j) acc = acc + h[j] * x;
                c = {bits, true, scaled(acc)};
            }
            out[q] = c.code;
            continue;
        }
        // The tap values of this state for indices i-n+1 .. i (none steps: all ask
        // times before t).
        const uint32_t lo = i + 1 - nt;
        if (xs_.empty() || lo < xlo || i >= xlo + xs_.size() + nt) {
            flush();
            xs_.clear();
            xlo = lo;
        } else if (pending_.size() >= 4096) {
            // Keep the buffer short: the sums so far, then the values still needed.
            flush();
            const uint32_t keep_from = std::max(xlo, lo > nt ? lo - nt : 0u);
            xs_.erase(xs_.begin(), xs_.begin() + (keep_from - xlo));
            xlo = keep_from;
        }
        for (uint32_t k = xlo + static_cast<uint32_t>(xs_.size()); k <= i; ++k)
            xs_.push_back(window(k) * (d2_ * run.value(static_cast<double>(k) + 0.001)));
        pending_.push_back({i, q});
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
    const double* h = g_.filter_isinc.h.data();
    const double t = static_cast<double>(i) + 0.001;
    const double v0 = p.value(t);
    const bool settled = p.initialised() && !(p.time + p.ck < t);
    if (settled && !p.transition && !windowed_) {
        Level_Code& c = level_[p.b & 1];
        const uint64_t bits = std::bit_cast<uint64_t>(v0);
        if (!c.valid || c.bits != bits) {
            const double x = d2_ * v0;
            double acc = 0.0;
            for (int32_t j = 0; j < n; ++j) acc = acc + h[j] * x;
            c = {bits, true, static_cast<uint16_t>(scaled(acc) & mask_)};
        }
        return c.code;
    }
    // The taps as the literal loop asks them (none of them wraps: i >= n-1).
    double acc = 0.0 + h[0] * (window(i) * (d2_ * v0));
    for (int32_t j = 1; j < n; ++j) {
        const uint32_t k = i - static_cast<uint32_t>(j);
        acc = acc + h[j] * (window(k) * (d2_ * p.value(static_cast<double>(k) + 0.001)));
    }
    return scaled(acc);
}

}  // namespace DOZ
