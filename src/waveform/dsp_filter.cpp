/*
 * Builds FIR taps: an identity filter to start from, and a windowed inverse-sinc response computed
 * by a direct sum over 1024 frequency points.
 */
#include "waveform/dsp_filter.h"

#include <cmath>

#include "waveform/wave_constants.h"

namespace DOZ {

void DSP_Filter::ini(int32_t taps) {
    h.clear();
    n = taps < 1 ? 0 : taps;
    if (n == 0) return;
    h.assign(static_cast<size_t>(n), 0.0);
    h[0] = 1.0;
}

std::vector<double> isinc_windowed_taps(int32_t taps, double F) {
    constexpr int N = 1024;
    std::vector<double> D(N);
    // The limit of x / sin(x) at 0, set by hand because the formula would divide 0 by 0.
    D[0] = 1.0;
    for (int m = 1; m < N; ++m) {
        // Mirrors the upper half (m = 1023 gives q = 1), so the sine parts cancel.
        const int q = m < N / 2 ? m : N - m;
        const double x = F * wave_pi * q / N;
        D[static_cast<size_t>(m)] = 1.0 / (std::sin(x) / x);
    }
    // z^(-m k) with z = exp(-j 2pi'/N) is exp(+j 2pi' m k / N); only the real part is kept.
    const double step = wave_two_pi / N;
    std::vector<double> out(static_cast<size_t>(taps < 0 ? 0 : taps));
    for (int32_t k = 0; k < taps; ++k) {
        double re = 0.0;
        for (int m = 0; m < N; ++m)
            re += D[static_cast<size_t>(m)] * std::cos(step * static_cast<double>(m * k));
        const double v = re / N;
        const int32_t a = k + taps / 2;
        // For 32 taps, w is 1 at k = 0 and 0 at k = 16.
        const double w = 0.42 - 0.5 * std::cos(static_cast<double>(2 * a) * wave_pi / taps) +
                         0.08 * std::cos(static_cast<double>(4 * a) * wave_pi / taps);
        out[static_cast<size_t>(k)] = v * w;
    }
    return out;
}

}  // namespace DOZ
