/*
 * Integer and real samples end as the same 12-bit codes: integers are checked and copied, reals
 * are checked by one shared template and then scaled. Conversion stops at the first bad sample, so
 * codes then holds just the samples before it and must be used only after an empty result.
 */
#include "memory/user_samples.h"

#include <cmath>

#include "support/format.h"

namespace DOZ {

namespace {

template <typename Real>
std::string real_codes(std::span<const Real> samples, std::vector<uint32_t>& codes) {
    codes.clear();
    if (samples.empty()) return "no samples";
    codes.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = static_cast<double>(samples[i]);
        // The range test below would also refuse a NaN, but this one gives it its own message.
        if (std::isnan(x)) return sformat("sample %zu is not a number", i);
        if (!(x >= -1.0 && x <= 1.0)) return sformat("sample %zu is %g, outside -1..1", i, x);
        codes.push_back(real_sample_code(x));
    }
    return "";
}

}  // namespace

// Adding 1 moves the range to 0..2 before scaling: 0.5 gives 1.5 * 2047.5 = 3071.25, so 3071.
uint32_t real_sample_code(double x) { return static_cast<uint32_t>(std::lround((x + 1.0) * (USER_CODE_MAX / 2.0))); }

std::string user_codes(std::span<const int16_t> samples, std::vector<uint32_t>& codes) {
    codes.clear();
    if (samples.empty()) return "no samples";
    codes.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const int v = samples[i];
        if (v < 0 || v > static_cast<int>(USER_CODE_MAX))
            return sformat("sample %zu is %d, outside the codes 0..%u", i, v, USER_CODE_MAX);
        codes.push_back(static_cast<uint32_t>(v));
    }
    return "";
}

std::string user_codes(std::span<const double> samples, std::vector<uint32_t>& codes) {
    return real_codes(samples, codes);
}

std::string user_codes(std::span<const float> samples, std::vector<uint32_t>& codes) {
    return real_codes(samples, codes);
}

std::string check_user_markers(std::span<const uint8_t> markers, std::size_t samples) {
    if (markers.empty()) return "";
    if (markers.size() != samples) return sformat("%zu marker values for %zu samples", markers.size(), samples);
    // A value of 9 leaves 8 once the mask bits are removed, so it is refused.
    for (std::size_t i = 0; i < markers.size(); ++i)
        if (markers[i] & ~USER_MARKER_MASK)
            return sformat("marker value %u of sample %zu sets bits beyond markers 1..3 (0..7)",
                           static_cast<unsigned>(markers[i]), i);
    return "";
}

}  // namespace DOZ
