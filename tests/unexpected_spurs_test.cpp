// The spur threshold held to its false-alarm rate on white and on
// coloured noise, and its factor to its closed forms.
#include "audio/unexpected_spurs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "audio/bin_levels.h"
#include "audio/occupied_bins.h"
#include "audio/real_fft.h"
#include "audio_test_support.h"

namespace {

constexpr int rate = 48000;

// Noise of the power density shape(k) at bin k, made in the frequency
// domain (complex Gaussian bins, one inverse FFT), then read as any
// period is.
std::vector<double> shaped_noise(size_t n, uint64_t seed, double (*shape)(size_t, size_t)) {
    Gaussian gaussian(seed);
    std::vector<std::complex<double>> bins(n / 2 + 1);
    for (size_t k = 1; k < n / 2; ++k) {
        const double scale = std::sqrt(shape(k, n));
        const double re = static_cast<double>(gaussian.next());
        const double im = static_cast<double>(gaussian.next());
        bins[k] = {re * scale, im * scale};
    }
    std::vector<double> period(n);
    RealFft fft(n);
    fft.inverse(bins.data(), period.data());
    return period;
}

double white(size_t, size_t) { return 1.0; }
// 1/f from the lowest bin, and above a quarter of the band a floor that
// climbs and falls 0.05 dB a bin, 20 dB every 400 bins: a window of 64
// bins spans 3 dB of it.  A window on one side of the bin would raise 3.5
// times the false alarms here.
double coloured(size_t k, size_t n) {
    const double pink = 1.0 / static_cast<double>(k);
    if (k <= n / 4) return pink;
    const size_t phase = (k - n / 4) % 800;
    const double climb = static_cast<double>(phase < 400 ? phase : 800 - phase);
    return pink * std::pow(10.0, 0.005 * climb);
}

TEST(UnexpectedSpurs, FalseAlarmsStayAtTheirStatedRate) {
    struct Case {
        const char* name;
        double (*shape)(size_t, size_t);
    };
    const Case cases[] = {{"white", white}, {"1/f and a zigzag floor", coloured}};
    const size_t n = size_t{1} << 18;
    for (const Case& c : cases) {
        size_t alarms = 0, tested = 0, globally = 0;
        for (uint64_t seed = 1; seed <= 6; ++seed) {
            RealFft fft(n);
            const MeasuredSpectrum spectrum(shaped_noise(n, seed, c.shape), fft);
            const OccupiedBins nothing(n, {});
            const SpurSearch search = find_unexpected_spurs(spectrum, nothing, rate);
            alarms += search.spurs.size();
            tested += search.bins_tested;
            if (seed == 1) {
                // What one threshold from the whole band's median would flag.
                std::vector<double> powers;
                for (size_t k : nothing.noise_bins())
                    powers.push_back(spectrum.power(static_cast<int64_t>(k)));
                std::nth_element(powers.begin(),
                                 powers.begin() + static_cast<std::ptrdiff_t>(powers.size() / 2),
                                 powers.end());
                const double threshold = spur_threshold_factor(32, 1e-4) * powers[powers.size() / 2];
                for (double p : powers) globally += p > threshold;
            }
        }
        // 1e-4 of about 790 000 bins: 79, give or take 9 (the windows
        // overlap, so a little more); 4 standard deviations.
        const double expected = 1e-4 * static_cast<double>(tested);
        EXPECT_NEAR(static_cast<double>(alarms), expected, 4 * std::sqrt(expected) + 5)
            << c.name << ": " << alarms << " false alarms in " << tested << " bins";
        if (c.shape == coloured) {
            EXPECT_GT(globally, 500u) << c.name << ": the fixture is not coloured enough";
        }
    }
}

TEST(UnexpectedSpurs, TheThresholdFactorAtItsClosedForms) {
    // One neighbour each side, the lower of two: 2 / (2 + c) = alpha.
    EXPECT_NEAR(spur_threshold_factor(1, 1e-4), 2 / 1e-4 - 2, 1e-9 * 2e4);
    // Two each side: (4 / (4 + c)) (3 / (3 + c)) = alpha, a quadratic.
    const double c2 = (-7 + std::sqrt(49 - 4 * (12 - 12 / 1e-2))) / 2;
    EXPECT_NEAR(spur_threshold_factor(2, 1e-2), c2, 1e-9 * c2);
    // A wide window's median is the floor's own: e^-t = alpha at t = c ln 2.
    EXPECT_NEAR(spur_threshold_factor(20000, 1e-4), std::log(1e4) / std::log(2.0), 0.01);
}

}  // namespace
