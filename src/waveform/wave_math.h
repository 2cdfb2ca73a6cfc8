#pragma once
// Conversions shared by the literal generator and its fast path, so that both turn
// the same real values into the same integers.

#include <cmath>
#include <cstdint>

#if defined(__FAST_MATH__)
#error "waveform codes depend on strict IEEE arithmetic; do not build with -ffast-math"
#endif

namespace DOZ {

// Real to uint32 by truncation toward zero, modulo 2^32 (a negative value wraps like
// a signed integer). NaN and values beyond 2^63 give 0.
inline uint32_t trunc_u32(double x) {
    if (!(x > -9.2e18 && x < 9.2e18)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
}

// DAC value v to a code: truncate toward zero, then move one step up when the rest is
// at least one half (for v below zero: one step down when the rest exceeds one half,
// that is round half up on the signed value). The result is that integer modulo 2^32.
// NaN or an infinite v gives `idle`.
inline uint32_t round_code(double v, uint32_t idle) {
    if (v >= 0.0 && v < 2147483648.0) {
        // The conversion truncates; the rest v - c is exact. No branch on the rest:
        // it is as likely one way as the other.
        const int64_t c = static_cast<int64_t>(v);
        return static_cast<uint32_t>(c + (v - static_cast<double>(c) >= 0.5 ? 1 : 0));
    }
    if (!std::isfinite(v)) return idle;
    double c = std::trunc(v);
    const double rest = v - c;
    if (v >= 0.0) {
        if (rest >= 0.5) c += 1.0;
    } else if (-rest > 0.5) {
        c -= 1.0;
    }
    // c is an integer: below 2^63 its low 32 bits are the result (two's complement
    // for a negative c, as the remainder below gives it).
    if (c > -9.2e18 && c < 9.2e18) return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(c)));
    double m = std::fmod(c, 4294967296.0);  // exact
    if (m < 0.0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

// Frequencies of the frequency-hop style, in units of clock/2000.
inline constexpr double freq_hop_table[21] = {500, 450, 400, 350, 300, 250, 200, 150, 100, 50, 0,
                                              50,  100, 150, 200, 250, 300, 350, 400, 450, 500};

}  // namespace DOZ
