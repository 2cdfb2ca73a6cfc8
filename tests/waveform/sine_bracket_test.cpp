// The vectorised sin against the C library's, and the codes of bracket ends
// against round_code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "waveform/sin_bounds.h"
#include "waveform/wave_math.h"

using namespace DOZ;

namespace {

// Random and regular arguments are fed to sin_values and sin_bounds for each kernel choice and
// held against std::sin. Then round_code is pinned to fixed results, and bracket_codes is compared
// with round_code applied to both scaled ends, so the second test backs the third. The family
// number picks where the arguments lie, and the caller owns the generator, so successive calls
// continue one random sequence. Fixed seeds make a failure repeatable.
std::vector<double> arguments(int family, size_t n, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (size_t k = 0; k < n; ++k) {
        switch (family) {
        case 0: x[k] = u(rng) * sin_bound_limit; break;                      // the whole range
        case 1: x[k] = u(rng) * 8.0; break;                                  // a few periods
        // Here the sine is tiny beside its argument. n reaches 2.1e7, so n pi reaches about 6.6e7,
        // just below 2^26 = 67108864.
        case 2: x[k] = std::floor(u(rng) * 2.1e7) * 3.14159265358979 + u(rng) * 1e-9; break;  // near n pi
        case 3: x[k] = (std::floor(u(rng) * 2.1e7) + 0.5) * 3.14159265358979; break;  // near n pi + pi/2
        // The exponent runs from 0 down to -1069; below -1022 the results are subnormal.
        case 4: x[k] = std::ldexp(u(rng), -static_cast<int>(k % 1070)); break;  // tiny, subnormal
        // k % 57 - 30 runs from -30 to 26, so the size of x stays within 2^26.
        case 5: x[k] = std::ldexp(u(rng), static_cast<int>(k % 57) - 30); break;  // every binade up to the limit
        // An evenly rising phase of about 0.388 per step, without random numbers; the callers'
        // family 6 ends here.
        default: x[k] = static_cast<double>(k) * 123456789.0 / 2e9 * 6.2831852; break;  // a SINE style
        }
    }
    return x;
}

const Sin_Kernel kernels[] = {Sin_Kernel::best, Sin_Kernel::avx2, Sin_Kernel::portable};

const char* name(Sin_Kernel k) { return k == Sin_Kernel::best ? "best" : k == Sin_Kernel::avx2 ? "avx2" : "portable"; }

// Both builds of the kernel, over the whole range of arguments it serves: the
// stated error, 2^-43 (2^11 of room inside the bracket), and std::sin's own value
// beyond the range.
TEST(Sine_Bracket, ApproximationIsFarInsideTheBracketAndExactBeyondItsRange) {
    for (Sin_Kernel kernel : kernels) {
        // Seeding inside the kernel loop gives each kernel the same arguments.
        std::mt19937_64 rng(7);
        for (int family = 0; family < 7; ++family) {
            // 1000003 leaves three values after the last group of four. Family 0 gains five more
            // below and becomes 1000008, which divides evenly, so both kinds of length occur.
            std::vector<double> x = arguments(family, 1000003, rng);  // not a multiple of 4
            if (family == 0)
                for (double e : {sin_bound_limit, -sin_bound_limit, std::nextafter(sin_bound_limit, 0.0), 0.0, -0.0})
                    x.push_back(e);
            std::vector<double> f(x.size()), lo(x.size()), hi(x.size());
            sin_values(x.data(), x.size(), f.data(), kernel);
            sin_bounds(x.data(), x.size(), lo.data(), hi.data(), sin_bound_width, kernel);
            double worst = 0.0;
            for (size_t k = 0; k < x.size(); ++k) {
                const double s = std::sin(x[k]);
                worst = std::max(worst, std::fabs(f[k] - s));
                // The bracket has to hold the library's value itself, not just the approximation.
                ASSERT_TRUE(lo[k] <= s && s <= hi[k]) << name(kernel) << " family " << family << " x " << x[k];
            }
            // The limit is an absolute error, about 1.1e-13, whatever the size of the sine.
            EXPECT_LT(worst, 0x1p-43) << name(kernel) << " family " << family;
            // In place, the same values.
            std::vector<double> y = x;
            // Input and output are the same array, so no argument may be overwritten before it is
            // read.
            sin_values(y.data(), y.size(), y.data(), kernel);
            EXPECT_EQ(y, f) << name(kernel) << " family " << family;
        }
        // Beyond the range, infinite and NaN: std::sin's own value as both ends.
        const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
        // Six values out of range and then 0.5, which is in range and shares the last, incomplete
        // group of four with -inf and NaN.
        const std::vector<double> far = {0x1p26 + 2.0, -0x1p27, 1e300, inf, -inf, nan, 0.5};
        std::vector<double> lo(far.size()), hi(far.size()), f(far.size());
        sin_bounds(far.data(), far.size(), lo.data(), hi.data(), sin_bound_width, kernel);
        sin_values(far.data(), far.size(), f.data(), kernel);
        // The last element, 0.5, is left out: its ends may differ from std::sin.
        for (size_t k = 0; k + 1 < far.size(); ++k) {
            const double s = std::sin(far[k]);
            // The sine of an infinity is NaN, and NaN never equals itself, so EXPECT_EQ could not
            // be used.
            if (std::isnan(s)) {
                EXPECT_TRUE(std::isnan(lo[k]) && std::isnan(hi[k]) && std::isnan(f[k])) << name(kernel) << " " << k;
            } else {
                EXPECT_EQ(lo[k], s) << name(kernel) << " " << k;
                EXPECT_EQ(hi[k], s) << name(kernel) << " " << k;
                EXPECT_EQ(f[k], s) << name(kernel) << " " << k;
            }
        }
        // The neighbours out of range must not cost 0.5 its real bracket with two distinct ends.
        EXPECT_LT(lo.back(), hi.back());
    }
}

TEST(Sine_Bracket, RoundCodeRoundsHalfUpModulo2To32) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A half goes up, also below zero: -2.5 gives -2, which is 0xFFFFFFFE, and -2.51 gives -3.
    // 4294967301.5 becomes 2^32 + 6 and wraps to 6. NaN and the infinities return the second
    // argument, 0x800.
    const struct {
        double v;
        uint32_t code;
    } cases[] = {{2.5, 3},
                 {2.49, 2},
                 {-0.4, 0},
                 {-2.5, 0xFFFFFFFE},
                 {-2.51, 0xFFFFFFFD},
                 {2147483648.5, 0x80000001},
                 {4294967301.5, 6},
                 {-4294967297.0, 0xFFFFFFFF},
                 {-1099511627776.6, 0xFFFFFFFF},
                 {4.611686018427389e18, 0x400},
                 {1e19, 0x89E80000},
                 {-1e19, 0x76180000},
                 {nan, 0x800},
                 {inf, 0x800},
                 {-inf, 0x800}};
    for (const auto& c : cases) EXPECT_EQ(round_code(c.v, 0x800), c.code) << c.v;
}

TEST(Sine_Bracket, EndCodesAgreeWithRoundCodeOrAreLeftToTheCaller) {
    // Ends on either side of a half, on it, equal, negative, NaN, at 2^31 and beyond.
    struct Case {
        double lo, hi;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With k = 1 and fs = 2048, {0.1, 0.2} scales to 2252.8 and 2457.6, codes 2253 and 2458, so -1
    // is expected; {0.5, 0.5} gives 3072 twice and keeps it.
    std::vector<Case> cases = {{0.1, 0.1},   {0.1, 0.2},       {0.4999, 0.5001}, {0.5, 0.5},     {-0.2, -0.1},
                               {-1.2, -1.1}, {nan, nan},       {0.3, nan},       {1.0, 1.0},     {-1.0, -1.0},
                               {0.9, 0.95},  {1e6, 1e6},       {1.1e6, 1.1e6},   {-1e6, -1e6},   {0.25, 0.2500001}};
    std::mt19937_64 rng(3);
    // A width up to 1e-3 is about two codes at fs = 2048, so both agreeing and differing ends turn
    // up.
    std::uniform_real_distribution<double> u(-1.1, 1.1), e(0.0, 1e-3);
    for (int k = 0; k < 5000; ++k) {
        const double a = u(rng);
        cases.push_back({a, a + e(rng)});
    }
    // A negative k swaps which end scales higher.
    for (double k : {0.9875, -0.9875, 1.0})
        for (double fs : {2048.0, 2000.0, 1048576.0}) {
            std::vector<double> lo, hi;
            for (const Case& c : cases) {
                lo.push_back(c.lo);
                hi.push_back(c.hi);
            }
            std::vector<int32_t> out(cases.size());
            bracket_codes(lo.data(), hi.data(), cases.size(), k, fs, out.data());
            for (size_t j = 0; j < cases.size(); ++j) {
                // The order of operations matters: another grouping could round differently close
                // to a half.
                const uint32_t a = round_code((lo[j] * k + 1.0) * fs, 0x800);
                const uint32_t b = round_code((hi[j] * k + 1.0) * fs, 0x800);
                const double va = (lo[j] * k + 1.0) * fs, vb = (hi[j] * k + 1.0) * fs;
                // Below 2147483647 the rounded code still fits an int32_t, and -1 stays free as
                // the mark. NaN fails these comparisons; a == b alone would accept {nan, nan}, as
                // both ends give 0x800.
                const bool inside = va >= 0.0 && va < 2147483647.0 && vb >= 0.0 && vb < 2147483647.0;
                if (a == b && inside)
                    EXPECT_EQ(out[j], static_cast<int32_t>(a)) << lo[j] << " " << hi[j] << " k " << k << " fs " << fs;
                else
                    EXPECT_EQ(out[j], -1) << lo[j] << " " << hi[j] << " k " << k << " fs " << fs;
            }
        }
}

}  // namespace
