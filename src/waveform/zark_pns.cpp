/*
 * Starts the pseudo-noise shift register and prepares the mirrored tap mask from which its
 * feedback bit is computed.
 */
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
    // Equal bits mean no edge is in progress, so the output holds a steady level until a step
    // changes the bit.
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

void ZARK_pns::mirror() const {
    uint32_t m = 0;
    // Reverses the low `order` bits of the mask: order 5 with 0x12 (10010) gives 0x09 (01001).
    for (int32_t i = 0; i < order && i < 32; ++i) m |= ((seed >> (order - 1 - i)) & 1u) << i;
    mirrored_ = m;
    // Remembering seed and order lets tap_mask() notice when either changes and rebuild the mask.
    mirrored_seed_ = seed;
    mirrored_order_ = order;
}

}  // namespace DOZ
