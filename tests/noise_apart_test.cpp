// Noise apart from distortion: the noise that the spread of the periods
// leaves in the average, held to the closed form of white noise of known
// variance, and the residual, what repeats in the bins the plan leaves
// free; a hard clipper fills those bins with distortion far above its
// noise, a linear device leaves only the false alarms the test allows.
// Then the threads: any number gives the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/noise_estimate.h"
#include "audio/plan_analysis.h"
#include "audio_test_support.h"

namespace {

constexpr size_t points = 16384;
constexpr double rate = 48000;

AnalyzeRequest request_of(const TestDevice& device, size_t n, uint16_t order) {
    AnalyzeRequest request;
    request.plan.points = static_cast<uint32_t>(n);
    request.plan.run.sample_rate = rate;
    request.plan.run.harmonic_order = order;
    request.plan.run.im_order = order;
    request.plan.mixing = Mixing::all;
    request.plan.fold = true;
    for (const TestTone& tone : device.tones)
        request.tones.push_back(static_cast<long double>(tone.bin) * rate / static_cast<long double>(n));
    return request;
}

AnalysisReport analyze_samples(AnalyzeRequest request, const std::vector<long double>& samples,
                               std::vector<double>& held) {
    held.assign(samples.begin(), samples.end());
    request.samples = SamplesInMemory{held.data(), nullptr, held.size(), 1, "samples", "float64", 0};
    return analyze_recorded_test(request);
}

TestDevice three_tones() {
    TestDevice device;
    device.tones = {{211, 0.3L, 0.3L}, {887, 0.3L, -1.1L}, {1999, 0.3L, 2.0L}};
    device.seed = 5;
    return device;
}

// 10 log10 of the noise a bin of the average holds on average: white noise
// of variance s^2 a sample gives each bin 4 s^2 / (N P) in the sine-peak
// convention.
double bin_noise_dbfs(long double s, size_t n, int64_t periods) {
    return static_cast<double>(10 * std::log10(4 * s * s / (static_cast<long double>(n) * periods)));
}

// Recorded in step with the plan: a clipper's output has no band's end,
// and what folds back from beyond the Nyquist frequency lands on the
// plan's grid only when the recorder's clock is the plan's (through a
// recorder's own clock it lands between bins, changing from period to
// period, as it would on a recorder without its anti-alias filter).
TEST(NoiseApart, AHardClipperHoldsDistortionFarAboveItsNoise) {
    TestDevice device;
    // Twelve tones from 210 Hz to 17 kHz, summing to about 1.2 at most.
    // Of both parities: a symmetric clipper makes odd orders only, which
    // tones all on odd bins would keep to odd bins.
    const int64_t bins[] = {73, 130, 229, 410, 733, 1284, 2011, 2904, 3607, 4422, 5003, 5814};
    for (size_t t = 0; t < 12; ++t) device.tones.push_back({bins[t], 0.1L, 0.7L * static_cast<long double>(t * t)});
    device.clip = 0.3L;
    device.noise = std::pow(10.0L, -7.5L);  // -150 dBFS a sample
    device.seed = 3;
    Take take;
    std::vector<double> held;
    const AnalysisReport r = analyze_samples(request_of(device, points, 3), take_samples(device, points, rate, take), held);
    ASSERT_EQ(r.fault, AnalysisFault::none) << r.error;
    const ChannelReport& c = r.channels[0];
    const double expected = bin_noise_dbfs(device.noise, points, c.periods);
    EXPECT_NEAR(c.noise_left.floor_dbfs, expected, 1);
    EXPECT_NEAR(c.noise_left.per_period_floor_dbfs - c.noise_left.floor_dbfs, 10 * std::log10(c.periods), 1e-9);
    // The clipper's orders above 3 fill the free bins: the residual stands
    // far above the noise, in nearly all of them, and the old floor, the
    // median of the averaged bins, reads the distortion.
    EXPECT_GT(c.residual.floor_dbfs, expected + 40);
    EXPECT_GT(c.residual.significant_bins, c.noise_left.bins * 9 / 10);
    EXPECT_NEAR(c.noise.noise_floor_dbfs, c.residual.floor_dbfs, 1);
    EXPECT_GT(c.residual.power, 1e4 * c.noise_left.free_power);
}

TEST(NoiseApart, ALinearDeviceLeavesOnlyTheFalseAlarms) {
    TestDevice device = three_tones();
    device.noise = 1e-5L;
    std::vector<double> held;
    AnalyzeRequest request = request_of(device, points, 3);
    const std::vector<long double> samples = take_samples(device, points, rate, Take());
    for (double alpha : {1e-4, 1e-2}) {
        request.spurs.false_alarm = alpha;
        const AnalysisReport r = analyze_samples(request, samples, held);
        ASSERT_EQ(r.fault, AnalysisFault::none) << r.error;
        const ChannelReport& c = r.channels[0];
        const double expected = alpha * static_cast<double>(c.noise_left.bins);
        EXPECT_DOUBLE_EQ(c.residual.expected_false_alarms, expected);
        // Poisson: four standard deviations, and one more for the smallest.
        EXPECT_NEAR(static_cast<double>(c.residual.significant_bins), expected, 4 * std::sqrt(expected) + 1) << alpha;
        // The noise, by the closed form: a bin's, and the band's, 2 s^2 / P
        // (all N/2 - 1 bins of 4 s^2 / (N P)); the tones over it.
        EXPECT_NEAR(c.noise_left.floor_dbfs, bin_noise_dbfs(device.noise, points, c.periods), 1);
        const double band = static_cast<double>(10 * std::log10(2 * device.noise * device.noise / c.periods));
        EXPECT_NEAR(c.noise_left.band_dbfs, band, 0.3);
        EXPECT_NEAR(c.snr_db, static_cast<double>(10 * std::log10(3 * 0.09L)) - band, 0.3);
        // Less coherent power than noise in the free bins.
        EXPECT_LT(c.residual.power, c.noise_left.free_power);
    }
}

// The threshold's closed form: the F(2, 2(P - 1)) tail,
// (1 + f / (P - 1))^-(P - 1), is alpha at f_alpha.
TEST(NoiseApart, TheResidualsThresholdIsTheTailOfItsDistribution) {
    for (int64_t periods : {2, 5, 20, 400})
        for (double alpha : {1e-4, 1e-2}) {
            const double f = residual_threshold(periods, alpha);
            const double p = static_cast<double>(periods - 1);
            EXPECT_NEAR(std::pow(1 + f / p, -p), alpha, alpha * 1e-12) << periods;
        }
    // Many periods: the spread is the noise's own, and the mean's power
    // over it exponential: f_alpha = ln(1 / alpha).
    EXPECT_NEAR(residual_threshold(int64_t{1} << 30, 1e-4), std::log(1e4), 1e-6);
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Three blocks of work's worth of periods, on the plan's clock and off it:
// one thread, two and every processor give the same bits.
TEST(NoiseApartThreads, AnyNumberOfThreadsGivesTheSameBits) {
    TestDevice device;
    device.tones = {{53, 0.3L, 0.3L}, {401, 0.2L, -1.1L}};
    device.a2 = 0.01L;
    device.a3 = 0.01L;
    device.noise = 1e-5L;
    for (long double ppm : {0.0L, 7.0L}) {
        Take take;
        take.clock_ppm = ppm;
        take.periods = 140;
        take.tail_s = 0.1;
        const std::vector<long double> samples = take_samples(device, 4096, rate, take);
        AnalyzeRequest request = request_of(device, 4096, 3);
        std::vector<AnalysisReport> reports;
        std::vector<double> held;
        for (unsigned threads : {1u, 2u, 0u}) {
            request.threads = threads;
            reports.push_back(analyze_samples(request, samples, held));
            ASSERT_EQ(reports.back().fault, AnalysisFault::none) << reports.back().error;
        }
        for (size_t i = 1; i < reports.size(); ++i) {
            const ChannelReport& a = reports[0].channels[0];
            const ChannelReport& b = reports[i].channels[0];
            EXPECT_TRUE(same_bits(a.average, b.average)) << ppm << ", run " << i;
            EXPECT_TRUE(same_bits(a.noise_power, b.noise_power)) << ppm << ", run " << i;
            EXPECT_EQ(reports[0].clock.ratio_ppm, reports[i].clock.ratio_ppm);
            EXPECT_EQ(reports[0].periods, reports[i].periods);
            EXPECT_EQ(a.noise_left.floor_dbfs, b.noise_left.floor_dbfs);
        }
        EXPECT_EQ(reports[0].clock.corrected, ppm != 0);
        EXPECT_GT(reports[0].periods, 130);
    }
}

}  // namespace
