#pragma once
// Pseudo-noise level generator: a linear feedback shift register that steps once
// per period `ck` (time in samples) and turns its output bit into a level with
// linear rise and fall edges. Time only goes forward.

#include <cstdint>

namespace DOZ {

class ZARK_pns {
public:
    uint32_t r = 0x1FFF;      // shift register; bit 0 is the output
    bool transition = false;  // set by value() while the last step changed the bit
    int32_t b = 0;            // current output bit
    int32_t b_prev = 0;       // output bit before the last step
    double time = 0.0;        // time of the last step
    int32_t order = 0;        // register length in bits, 1 to 31
    uint32_t seed = 0;        // feedback tap mask (read mirrored, see feedback())
    double v_high = 0.0;      // level for bit 1
    double v_low = 0.0;       // level for bit 0
    double ck = 0.0;          // step period
    double tr = 0.0;          // rise time
    double tf = 0.0;          // fall time

    ZARK_pns() = default;

    // Restarts the sequence at time 0 with register value r0. A seed of 0 takes the
    // default tap mask of the order (0 for orders without one: feedback always 0).
    // An order outside 1..31 is taken as the nearest of 1 and 31.
    void ini(int32_t order, double ck, double v_high, double v_low, double tr, double tf,
             uint32_t seed, uint32_t r0);

    // Level at time t. Takes at most 1000 register steps per call; a later call
    // continues. A generator never given ini() returns 0.0. Inline: the download
    // asks it once per sample.
    double value(double t) {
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

    // True once ini() has run.
    bool initialised() const { return ready; }

    // Default tap mask of an order (0 when the order has none).
    static uint32_t default_mask(int32_t order);

    // Feedback bit of the current register: parity of (mask bit order-1-i AND register bit i),
    // that is the parity of the register ANDed with the mask mirrored once. __builtin_parity,
    // not popcount: baseline x86-64 has no POPCNT, and the popcount would be a library call.
    uint32_t feedback() const {
        if (mirrored_order_ != order || mirrored_seed_ != seed) mirror();
        return static_cast<uint32_t>(__builtin_parity(mirrored_ & r));
    }

    // One register step: the register shifts toward bit 0 and fb enters at bit order-1.
    void step(uint32_t fb) {
        b_prev = b;
        const uint32_t top = 1u << (order - 1);
        r = ((r >> 1) & ~top) | ((fb & 1u) << (order - 1));
        b = static_cast<int32_t>(r & 1u);
    }

private:
    // Makes mirrored_ for the current seed and order.
    void mirror() const;

    bool ready = false;
    // feedback()'s tap mask mirrored onto the register's bit order, for the
    // seed and order it was made from.
    mutable uint32_t mirrored_ = 0, mirrored_seed_ = 0;
    mutable int32_t mirrored_order_ = -1;
};

}  // namespace DOZ
