// The phases that need no search, and the search for those that keep the
// peak low.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/crest_factor.h"
#include "audio/multitone.h"
#include "audio/phase_methods.h"
#include "audio/phase_optimizer.h"
#include "audio/portable_math.h"
#include "audio/real_fft.h"
#include "signal_test_support.h"

namespace {

// The optimiser on a small case: far below random and Schroeder phases,
// the same bits again for the same seed and effort, and cut short by a
// time limit with a result that says so.
TEST(PhaseOptimizer, BeatsRandomAndSchroederAndRepeats) {
    const Multitone tones{4096, log_bins(16, 4096), std::vector<double>(16, 1.0)};
    RealFft fft(4096);
    auto crest = [&](const std::vector<double>& phases) {
        return measure_peaks(synthesize_period(tones, phases, fft)).crest_factor();
    };
    std::vector<double> random;
    for (uint64_t seed = 1; seed <= 21; ++seed) random.push_back(crest(random_phases(16, seed)));
    std::sort(random.begin(), random.end());
    PhaseSearchSettings settings;
    settings.effort = 3;
    const PhaseSearchResult found = optimize_phases(tones, settings);
    EXPECT_EQ(found.starts, 3u);
    EXPECT_FALSE(found.stopped_early);
    EXPECT_DOUBLE_EQ(found.crest_factor, crest(found.phases));
    EXPECT_LT(db(found.crest_factor), db(random[10]) - 3);
    EXPECT_LT(found.crest_factor, crest(schroeder_phases(tones.amplitudes)));
    EXPECT_LT(found.crest_factor, random.front());
    for (double phase : found.phases) EXPECT_TRUE(phase >= 0 && phase < two_pi) << phase;

    const PhaseSearchResult again = optimize_phases(tones, settings);
    EXPECT_EQ(again.phases, found.phases);
    EXPECT_EQ(again.iterations, found.iterations);

    settings.time_limit = 1e-9;
    const PhaseSearchResult cut = optimize_phases(tones, settings);
    EXPECT_TRUE(cut.stopped_early);
    EXPECT_EQ(cut.starts, 1u);
    EXPECT_EQ(cut.phases.size(), 16u);
}

// Schroeder's formula for equal tones, and its weighting by power.
TEST(PhaseMethods, SchroederPhases) {
    const std::vector<double> equal = schroeder_phases(std::vector<double>(5, 1.0));
    for (size_t k = 0; k < 5; ++k) {
        const double expected = normal_phase(-M_PI * static_cast<double>(k * (k + 1)) / 5);
        EXPECT_NEAR(equal[k], expected, 1e-12) << k;
    }
    // Powers 1, 4, 1 of 6: phi_2 = -2 pi (1/6), phi_3 = -2 pi (2/6 + 4/6).
    const std::vector<double> weighted = schroeder_phases({1.0, 2.0, 1.0});
    EXPECT_NEAR(weighted[0], 0, 1e-12);
    EXPECT_NEAR(weighted[1], normal_phase(-2 * M_PI / 6), 1e-12);
    EXPECT_NEAR(weighted[2], normal_phase(-2 * M_PI), 1e-12);
}

}  // namespace
