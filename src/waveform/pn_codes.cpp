#include "waveform/pn_codes.h"

#include <algorithm>

namespace DOZ {

Pn_Codes::Pn_Codes(WAVEFORM& g, Wave_Record& rec, uint32_t code)
    : g_(g),
      rec_(rec),
      code_(code),
      word_(code == PNS_WORD),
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
    if (!word_) return;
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
