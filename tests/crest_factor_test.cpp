// The peaks of a period against its RMS, at the samples and between them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/crest_factor.h"
#include "audio/multitone.h"
#include "audio/phase_methods.h"
#include "audio/real_fft.h"
#include "signal_test_support.h"

namespace {

// A band-limited peak between the samples: one tone at a quarter of the
// rate with a phase of pi / 4 meets its samples at +-0.7071 and peaks at 1
// halfway between them.
TEST(CrestFactor, TruePeakLiesBetweenTheSamples) {
    Multitone tone{1024, {256}, {1.0}};
    RealFft fft(1024);
    const PeakMeasures m = measure_peaks(synthesize_period(tone, {M_PI / 4}, fft));
    EXPECT_NEAR(m.sample_peak, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(m.true_peak, 1.0, 1e-12);
    EXPECT_NEAR(m.rms, std::sqrt(0.5), 1e-12);
    // Thirty-one tones in phase: the peak is their sum, at n = 0.
    const std::vector<uint32_t> bins = log_bins(31, 16384);
    Multitone all{16384, bins, std::vector<double>(31, 1.0)};
    RealFft big(16384);
    const PeakMeasures zero = measure_peaks(synthesize_period(all, zero_phases(31), big));
    EXPECT_NEAR(zero.crest_factor(), 31 / std::sqrt(15.5), 1e-9);
    EXPECT_NEAR(db(zero.crest_factor()), 17.92, 0.005);
    EXPECT_NEAR(zero.true_peak, 31, 1e-9);
}

}  // namespace
