// Inverse-sinc taps: the design's worked values and the tap container.
#include <gtest/gtest.h>

#include <numeric>

#include "waveform/dsp_filter.h"

// A first tap of 1 followed by zeros passes samples through unchanged; zero taps leave the
// container empty.
TEST(DSP_Filter_Test, IniMakesTheIdentity) {
    DOZ::DSP_Filter f(4);
    EXPECT_EQ(f.n, 4);
    EXPECT_EQ(f.h, (std::vector<double>{1.0, 0.0, 0.0, 0.0}));
    f.ini(0);
    EXPECT_EQ(f.n, 0);
    EXPECT_TRUE(f.h.empty());
}

TEST(DSP_Filter_Test, DefaultDesignMatchesTheWorkedTaps) {
    const std::vector<double> w = DOZ::isinc_windowed_taps(16, 1.335);
    ASSERT_EQ(w.size(), 16u);
    EXPECT_NEAR(w[0], 1.35830, 0.5e-5);
    // The generator stores the taps scaled by this gain: 1.35830 * 0.6 = 0.81498, the h[0] its
    // construction test expects.
    const double G = 0.6;
    EXPECT_NEAR(w[0] * G, 0.81498, 0.5e-5);
    EXPECT_NEAR(w[1] * G, -0.13680, 0.5e-5);
    EXPECT_NEAR(w[2] * G, 0.044098, 0.5e-6);
    EXPECT_NEAR(w[3] * G, -0.016439, 0.5e-6);
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0) * G, 0.7097, 0.5e-4);
    EXPECT_NEAR(w[8], 0.0, 1e-12);  // the window is 0 at k = n/2
}

// The smallest design: its only tap vanishes, up to rounding, hence the tolerance.
TEST(DSP_Filter_Test, SingleTapIsWindowedToZero) {
    const std::vector<double> w = DOZ::isinc_windowed_taps(1, 1.335);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NEAR(w[0], 0.0, 1e-12);
}
