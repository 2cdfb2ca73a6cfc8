#pragma once
// FIR tap container and the inverse-sinc tap design used by the generator.

#include <cstdint>
#include <vector>

namespace DOZ {

class DSP_Filter {
public:
    int32_t n = 0;          // number of taps
    std::vector<double> h;  // h[0] weighs the current sample, h[j] the sample j places earlier

    DSP_Filter() = default;
    explicit DSP_Filter(int32_t taps) { ini(taps); }

    // Replaces the taps by n taps forming the identity (h[0] = 1, the rest 0).
    // A count below 1 leaves an empty filter (n = 0).
    void ini(int32_t taps);
};

// Inverse-sinc design by frequency sampling over 1024 points: tap k is the real part
// of the inverse DFT of 1/sinc(F pi q / N) at lag k, times a Blackman window centred
// at k = taps/2. Returns the windowed taps before the gain G (the values the design
// report prints); the filter taps are these times G. Needs taps >= 1.
std::vector<double> isinc_windowed_taps(int32_t taps, double freq_scaling);

}  // namespace DOZ
