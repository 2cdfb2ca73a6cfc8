#include "waveform/zark_pns.h"

namespace DOZ {

uint32_t ZARK_pns::default_mask(int32_t order) {
    switch (order) {
    case 3: return 0x5;
    case 5: return 0x12;
    case 7: return 0x41;
    case 9: return 0x108;
    case 11: return 0x401;
    case 13: return 0x100D;
    case 15: return 0x4001;
    case 17: return 0x10004;
    case 19: return 0x40013;
    case 21: return 0x100002;
    case 23: return 0x400010;
    case 31: return 0x40000004;
    default: return 0;
    }
}

void ZARK_pns::ini(int32_t order_, double ck_, double v_high_, double v_low_, double tr_,
                   double tf_, uint32_t seed_, uint32_t r0) {
    // Shifts by order-1 must stay inside a 32-bit word.
    if (order_ < 1) order_ = 1;
    if (order_ > 31) order_ = 31;
    r = r0;
    b = b_prev = static_cast<int32_t>(r0 & 1u);
    time = 0.0;
    transition = false;
    order = order_;
    ck = ck_;
    v_high = v_high_;
    v_low = v_low_;
    tr = tr_;
    tf = tf_;
    seed = seed_ != 0 ? seed_ : default_mask(order_);
    ready = true;
}

uint32_t ZARK_pns::feedback() const {
    // The parity of (mask bit order-1-i AND register bit i) over i < order:
    // the parity of the register ANDed with the mask mirrored once.
    if (mirrored_order_ != order || mirrored_seed_ != seed) {
        uint32_t m = 0;
        for (int32_t i = 0; i < order && i < 32; ++i) m |= ((seed >> (order - 1 - i)) & 1u) << i;
        mirrored_ = m;
        mirrored_seed_ = seed;
        mirrored_order_ = order;
    }
    return static_cast<uint32_t>(__builtin_popcount(mirrored_ & r)) & 1u;
}

void ZARK_pns::step(uint32_t fb) {
    b_prev = b;
    const uint32_t top = 1u << (order - 1);
    r = ((r >> 1) & ~top) | ((fb & 1u) << (order - 1));
    b = static_cast<int32_t>(r & 1u);
}

double ZARK_pns::value(double t) {
    if (!ready) return 0.0;
    for (int n = 0; n < 1000 && time + ck < t; ++n) {
        const uint32_t fb = feedback();
        time += ck;
        step(fb);
    }
    transition = false;
    if (b == b_prev) return b == 1 ? v_high : v_low;
    transition = true;
    const double e = t - time;
    if (b == 1) return e <= tr ? (v_high - v_low) * e / tr + v_low : v_high;
    return e <= tf ? v_high - (v_high - v_low) * e / tf : v_low;
}

}  // namespace DOZ
