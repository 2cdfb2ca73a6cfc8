#pragma once
// Pseudo-noise level generator: a linear feedback shift register that steps once
// per period `ck` (time in samples) and turns its output bit into a level with
// linear rise and fall edges. Time only goes forward.

#include <bit>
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
        Run run(*this);
        const double v = run.value(t);
        run.store(*this);
        return v;
    }

    // The moving state of a generator (register, bits, time) in locals for a run of
    // calls, so that a loop over samples keeps it in registers: the same steps and
    // levels as value() (which is one call of a Run). store() writes it back. The
    // generator must not be used otherwise while its Run is live. Its calls are
    // always inlined: a call out of line would keep the state in memory.
    class Run {
    public:
        Run() = default;
        explicit Run(const ZARK_pns& g)
            : r_(g.r), b_(g.b), b_prev_(g.b_prev), time_(g.time), transition_(g.transition),
              ready_(g.ready), taps_(g.tap_mask()), shift_(g.order - 1), ck_(g.ck), tr_(g.tr), tf_(g.tf),
              v_high_(g.v_high), v_low_(g.v_low) {}

        void store(ZARK_pns& g) const {
            g.r = r_;
            g.b = b_;
            g.b_prev = b_prev_;
            g.time = time_;
            g.transition = transition_;
        }

        [[gnu::always_inline]] double value(double t) {
            if (!ready_) return 0.0;
            advance(t);
            transition_ = b_ != b_prev_;
            return level(b_, b_prev_, t - time_, v_high_, v_low_, tr_, tf_);
        }

        // value(t) without branches on the bits, for generators whose bit changes
        // from one call to the next (PN words step at every sample) and a branch on
        // it would be mispredicted half of the time. Past both edges (t later than
        // the rise and the fall take) the level is the bit's, after a change or not.
        [[gnu::always_inline]] double value_unbranched(double t) {
            if (!ready_) return 0.0;
            advance(t);
            const bool high = b_ == 1;
            const bool steady = b_ == b_prev_;
            transition_ = !steady;
            const double e = t - time_;
            if (e > tr_ && e > tf_) return pick(high, v_high_, v_low_);
            const double q = (v_high_ - v_low_) * e / pick(high, tr_, tf_);
            const double rise = pick(e <= tr_, q + v_low_, v_high_);
            const double fall = pick(e <= tf_, v_high_ - q, v_low_);
            return pick(steady, pick(high, v_high_, v_low_), pick(high, rise, fall));
        }

        bool transition() const { return transition_; }
        int32_t bit() const { return b_; }
        int32_t bit_before() const { return b_prev_; }
        double step_time() const { return time_; }
        // The time of the last step plus one period: a call before it takes no step.
        double next_step() const { return time_ + ck_; }

    private:
        [[gnu::always_inline]] void advance(double t) {
            for (int n = 0; n < 1000 && time_ + ck_ < t; ++n) {
                const uint32_t fb = static_cast<uint32_t>(__builtin_parity(taps_ & r_));
                time_ += ck_;
                b_prev_ = b_;
                r_ = shifted(r_, fb, shift_);
                b_ = static_cast<int32_t>(r_ & 1u);
            }
        }
        // c ? x : y by masks (no branch).
        [[gnu::always_inline]] static double pick(bool c, double x, double y) {
            const uint64_t m = 0 - static_cast<uint64_t>(c);
            return std::bit_cast<double>((std::bit_cast<uint64_t>(x) & m) | (std::bit_cast<uint64_t>(y) & ~m));
        }

        uint32_t r_ = 0;
        int32_t b_ = 0, b_prev_ = 0;
        double time_ = 0.0;
        bool transition_ = false, ready_ = false;
        uint32_t taps_ = 0;
        int32_t shift_ = 0;
        double ck_ = 0.0, tr_ = 0.0, tf_ = 0.0, v_high_ = 0.0, v_low_ = 0.0;
    };

    // The level value() returns with output bit b, bit b_prev before the last step,
    // e after that step.
    [[gnu::always_inline]] static double level(int32_t b, int32_t b_prev, double e, double v_high, double v_low,
                                               double tr, double tf) {
        if (b == b_prev) return b == 1 ? v_high : v_low;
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
    uint32_t feedback() const { return static_cast<uint32_t>(__builtin_parity(tap_mask() & r)); }
    // The mask feedback() takes the parity of the register with.
    uint32_t feedback_mask() const { return tap_mask(); }

    // One register step: the register shifts toward bit 0 and fb enters at bit order-1.
    void step(uint32_t fb) {
        b_prev = b;
        r = shifted(r, fb, order - 1);
        b = static_cast<int32_t>(r & 1u);
    }
    // The register r after that step, `top` being order - 1.
    [[gnu::always_inline]] static uint32_t shifted(uint32_t r, uint32_t fb, int32_t top) {
        return ((r >> 1) & ~(1u << top)) | ((fb & 1u) << top);
    }

private:
    // The tap mask mirrored onto the register's bit order (feedback()).
    uint32_t tap_mask() const {
        if (mirrored_order_ != order || mirrored_seed_ != seed) mirror();
        return mirrored_;
    }
    // Makes mirrored_ for the current seed and order.
    void mirror() const;

    bool ready = false;
    // feedback()'s tap mask mirrored onto the register's bit order, for the
    // seed and order it was made from.
    mutable uint32_t mirrored_ = 0, mirrored_seed_ = 0;
    mutable int32_t mirrored_order_ = -1;
};

}  // namespace DOZ
