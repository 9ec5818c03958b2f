// The analysis against physics: a synthetic device (three tones through
// y = x + a2 x^2 + a3 x^3, white noise of a known level) written as a
// 32-bit float WAV and read back, each level held against the DFT of the
// averaged samples summed directly in long double; and the spur threshold
// held to its false-alarm rate on white and on coloured noise.
#include "audio/recording_analysis.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "audio/real_fft.h"
#include "audio_test_support.h"
#include "test_support.h"

namespace {

constexpr size_t points = 8192;
constexpr int rate = 48000;
constexpr size_t periods = 16;
constexpr size_t tail = 1000;
const long double noise = 1e-5L;

TestDevice three_tones() {
    TestDevice device;
    device.tones = {{101, 0.2L, 0.3L}, {347, 0.15L, -1.1L}, {1013, 0.1L, 2.0L}};
    device.a2 = 0.01L;
    device.a3 = 0.01L;
    device.noise = noise;
    device.seed = 7;
    return device;
}

// The device recorded: a period to skip, whole periods and a tail.
RecordingAnalysis record_and_analyze(const TempDir& dir, const TestDevice& device) {
    const std::string path = dir.file("device.wav");
    write_sound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate,
                {device_samples(device, points, (periods + 1) * points + tail)});
    AnalysisSettings settings;
    settings.average.points = points;
    settings.average.skip_frames = points;
    settings.occupied = plan_bins(device, points);
    return analyze_recording(path, settings);
}

// 10 log10 of the median power of a bin of white noise of variance s^2,
// averaged over P periods: the power (2 |X_k| / N)^2 is exponential with
// mean 4 s^2 / (N P), and the median of an exponential is ln 2 times its
// mean.
double noise_floor_of(long double s, size_t n, size_t p) {
    return static_cast<double>(10 * std::log10(4 * std::log(2.0L) * s * s / (n * p)));
}

TEST(RecordingAnalysis, SyntheticDeviceReadsAsComputedDirectly) {
    TempDir dir;
    const TestDevice device = three_tones();
    const RecordingAnalysis analysis = record_and_analyze(dir, device);
    ASSERT_EQ(analysis.error, "");
    ASSERT_EQ(analysis.channels.size(), 1u);
    EXPECT_EQ(analysis.average.periods_averaged, static_cast<int64_t>(periods));
    EXPECT_EQ(analysis.average.tail_frames, static_cast<int64_t>(tail));
    EXPECT_FALSE(analysis.average.damage.found);
    const std::vector<double>& average = analysis.average.periods[0];
    const MeasuredSpectrum& spectrum = analysis.channels[0].spectrum;
    const NoiseFloor& floor = analysis.channels[0].noise;

    // Every product of order 2 and 3 off the tones and DC, within 0.01 dB
    // of the direct sum; each well above the noise, so that a bin read from
    // the wrong place would show.
    std::set<int64_t> tone_bins;
    for (const TestTone& tone : device.tones) tone_bins.insert(tone.bin);
    for (int order = 2; order <= 3; ++order) {
        for (int64_t bin : product_bins(device.tones, order, points)) {
            if (bin == 0 || tone_bins.count(bin) > 0) continue;
            const double direct = static_cast<double>(direct_level_dbfs(average, bin));
            EXPECT_NEAR(spectrum.level_dbfs(bin), direct, 0.01) << "order " << order << ", bin " << bin;
            EXPECT_GT(direct, floor.noise_floor_dbfs + 30) << "order " << order << ", bin " << bin;
        }
    }
    // Every tone within 0.001 dB of its amplitude after the nonlinearity,
    // the noiseless period's own DFT, and at that phase.
    std::vector<double> clean;
    for (long double y : device_period(device, points)) clean.push_back(static_cast<double>(y));
    for (const TestTone& tone : device.tones) {
        EXPECT_NEAR(spectrum.level_dbfs(tone.bin), static_cast<double>(direct_level_dbfs(clean, tone.bin)),
                    0.001)
            << "tone on bin " << tone.bin;
        EXPECT_NEAR(spectrum.phase(tone.bin), static_cast<double>(std::arg(direct_dft(clean, tone.bin))),
                    1e-4)
            << "tone on bin " << tone.bin;
    }
    // DC (a2 makes one) apart: |X_0| / N, the mean.
    EXPECT_NEAR(spectrum.amplitude(0), static_cast<double>(std::abs(direct_dft(average, 0))) / points, 1e-12);

    // The floor within 1 dB of the noise's own, over every bin the plan
    // leaves free.
    std::set<size_t> planned;
    for (int64_t bin : plan_bins(device, points)) planned.insert(fold_bin(bin, points));
    planned.erase(0);
    planned.erase(points / 2);
    EXPECT_EQ(floor.noise_bins, points / 2 - 1 - planned.size());
    EXPECT_NEAR(floor.noise_floor_dbfs, noise_floor_of(noise, points, periods), 1.0);
    // The band: the power of a sine of the noise's power, 2 s^2 / P, over
    // the share of bins counted.
    const long double share = static_cast<long double>(floor.noise_bins) / (points / 2 - 1);
    EXPECT_NEAR(floor.noise_band_dbfs,
                static_cast<double>(10 * std::log10(2 * noise * noise / periods * share)), 0.3);
    // An exponential's 95th percentile over its median: ln 20 / ln 2.
    EXPECT_NEAR(floor.noise_p95_dbfs - floor.noise_floor_dbfs, 10 * std::log10(std::log(20.0) / std::log(2.0)),
                0.5);
    // With this seed no noise bin of the 4000 or so passes the threshold;
    // the expected number is 0.4.  The rate itself is tested below.
    for (const Spur& spur : analysis.channels[0].spurs.spurs)
        ADD_FAILURE() << "a spur on bin " << spur.bin << " at " << spur.level_dbfs << " dBFS";

    // The queries: a bin named beyond Nyquist, or twice, is the same bin.
    const int64_t product = 2 * 1013 + 347;
    EXPECT_EQ(spectrum.level_dbfs(static_cast<int64_t>(points) - product), spectrum.level_dbfs(product));
    const std::vector<int64_t> second = product_bins(device.tones, 2, points);
    long double direct_sum = 0;
    for (int64_t bin : second)
        if (bin != 0) direct_sum += std::norm(direct_dft(average, bin)) * 4 / (points * points);
    std::vector<int64_t> named = second;
    named.erase(std::remove(named.begin(), named.end(), 0), named.end());
    named.insert(named.end(), named.begin(), named.end());
    EXPECT_NEAR(spectrum.power_sum(named) / static_cast<double>(direct_sum), 1.0, 1e-9);
}

TEST(RecordingAnalysis, ASpurOffThePlanIsReportedAtItsLevel) {
    TempDir dir;
    TestDevice device = three_tones();
    const TestTone spur{2500, 3e-6L, 0.5L};
    ASSERT_FALSE(OccupiedBins(points, plan_bins(device, points)).occupied(2500));
    device.spurs.push_back(spur);
    const RecordingAnalysis analysis = record_and_analyze(dir, device);
    ASSERT_EQ(analysis.error, "");
    const SpurSearch& search = analysis.channels[0].spurs;
    ASSERT_EQ(search.spurs.size(), 1u);
    const Spur& found = search.spurs[0];
    EXPECT_EQ(found.bin, 2500u);
    EXPECT_EQ(found.frequency_hz, 2500.0 * rate / points);
    EXPECT_NEAR(found.level_dbfs, static_cast<double>(direct_level_dbfs(analysis.average.periods[0], 2500)),
                0.01);
    // The bin's own noise is some 30 dB down: within a few tenths of its amplitude.
    EXPECT_NEAR(found.level_dbfs, static_cast<double>(20 * std::log10(spur.amplitude)), 0.3);
    EXPECT_GT(found.level_dbfs, found.threshold_dbfs);
    EXPECT_NEAR(found.local_dbfs, analysis.channels[0].noise.noise_floor_dbfs, 2.0);
    // Every noise bin but the lowest and the highest, with no neighbour on
    // one side, is tested.
    EXPECT_EQ(search.bins_tested, analysis.channels[0].noise.noise_bins - 2);
}

// The same samples averaged from a file and from memory: a stereo float
// WAV, and the samples it stores interleaved in one buffer, each channel
// read in place through its stride.  The averages agree to the bit, and
// so does everything read from them; the errors are the file's words.
TEST(RecordingAnalysis, SamplesInMemoryAverageAsTheirRecordingDoes) {
    TempDir dir;
    const std::string path = dir.file("stereo.wav");
    TestDevice left = three_tones();
    TestDevice right = three_tones();
    right.a3 = 0.03L;
    right.seed = 8;
    const size_t frames = (periods + 1) * points + tail;
    const std::vector<std::vector<double>> stored = write_sound(
        path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate,
        {device_samples(left, points, frames), device_samples(right, points, frames)});
    std::vector<double> interleaved;
    for (size_t n = 0; n < frames; ++n) {
        interleaved.push_back(stored[0][n]);
        interleaved.push_back(stored[1][n]);
    }
    AnalysisSettings settings;
    settings.average.points = points;
    settings.average.skip_frames = points + 17;
    settings.occupied = plan_bins(left, points);
    RecordingInfo about;
    about.path = path;
    about.rate = rate;
    for (int channel = 1; channel <= 2; ++channel) {
        settings.average.channel = channel;
        const RecordingAnalysis file = analyze_recording(path, settings);
        settings.average.channel = 0;
        const RecordingAnalysis memory = analyze_samples(interleaved.data() + channel - 1, frames, 2, about,
                                                         rate, settings);
        ASSERT_EQ(file.error, "");
        ASSERT_EQ(memory.error, "");
        EXPECT_EQ(memory.average.periods, file.average.periods) << "channel " << channel;
        EXPECT_EQ(memory.average.periods_averaged, file.average.periods_averaged);
        EXPECT_EQ(memory.average.tail_frames, file.average.tail_frames);
        EXPECT_EQ(memory.average.recording.frames, static_cast<int64_t>(frames));
        EXPECT_EQ(memory.average.recording.channels, 1);
        EXPECT_EQ(memory.channels[0].noise.noise_floor_dbfs, file.channels[0].noise.noise_floor_dbfs);
        EXPECT_EQ(memory.channels[0].spurs.spurs.size(), file.channels[0].spurs.spurs.size());
    }
    // One channel in a contiguous buffer: the loop without a stride.
    settings.average.channel = 1;
    const CoherentAverage file = average_recording(path, settings.average);
    const CoherentAverage contiguous = average_samples(stored[0].data(), frames, 1, settings.average, about);
    EXPECT_EQ(contiguous.periods, file.periods);
    // The floats the file holds, widened as libsndfile widens them.
    const std::vector<float> floats(stored[0].begin(), stored[0].end());
    EXPECT_EQ(average_samples(floats.data(), frames, 1, settings.average, about).periods, file.periods);

    // Too short, by one frame, in the file's words.
    const size_t short_frames = points + 17 + points - 1;
    write_sound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {device_samples(left, points, short_frames)});
    const std::string too_short = average_recording(path, settings.average).error;
    EXPECT_NE(too_short, "");
    EXPECT_EQ(average_samples(stored[0].data(), short_frames, 1, settings.average, about).error, too_short);
    settings.average.channel = 2;
    EXPECT_EQ(average_samples(stored[0].data(), frames, 1, settings.average, about).error,
              path + ": channel 2 does not exist: the recording has 1 channel");
    settings.average.channel = 1;
    std::vector<double> broken = stored[0];
    broken[points + 17 + 5] = std::nan("");
    EXPECT_EQ(average_samples(broken.data(), frames, 1, settings.average, about).error,
              path + ": channel 1 holds samples that are not finite numbers, or average beyond 1e30");
}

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
