// The analysis against physics: a synthetic device (three tones through
// y = x + a2 x^2 + a3 x^3, white noise of a known level) written as a
// 32-bit float WAV and read back through analyze_recorded_test, each level
// held against the DFT of the averaged samples summed directly in long
// double; and the same samples read from memory as from their file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "audio/occupied_bins.h"
#include "audio/plan_analysis.h"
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

// The plan of the device: its tones, and every product to order 3, the
// bins plan_bins names.
AnalyzeRequest request_for(const TestDevice& device) { return order_three_request(device.tones, points, rate); }

// The device recorded: a period to skip (the analysis's default skip),
// whole periods and a tail.
AnalysisReport record_and_analyze(const TempDir& dir, const TestDevice& device) {
    const std::string path = dir.file("device.wav");
    write_sound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate,
                {device_samples(device, points, (periods + 1) * points + tail)});
    AnalyzeRequest request = request_for(device);
    request.recording = path;
    return analyze_recorded_test(request);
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
    const AnalysisReport analysis = record_and_analyze(dir, device);
    ASSERT_EQ(analysis.fault, AnalysisFault::none) << analysis.error;
    ASSERT_EQ(analysis.channels.size(), 1u);
    EXPECT_EQ(analysis.periods, static_cast<int64_t>(periods));
    EXPECT_EQ(analysis.skip_frames, static_cast<int64_t>(points));
    EXPECT_EQ(analysis.tail_frames, static_cast<int64_t>(tail));
    EXPECT_EQ(analysis.damage, "");
    // In step with the plan: nothing to resample, so the average is the
    // periods' own mean.
    EXPECT_FALSE(analysis.clock.corrected);
    const std::vector<double>& average = analysis.channels[0].average;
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
    // the noiseless period's own DFT, and at that phase: the first period
    // averaged starts a whole period into the recording.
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
    // the expected number is 0.4.  The rate itself is unexpected_spurs_test's.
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
    const AnalysisReport analysis = record_and_analyze(dir, device);
    ASSERT_EQ(analysis.fault, AnalysisFault::none) << analysis.error;
    ASSERT_EQ(analysis.channels.size(), 1u);
    const SpurSearch& search = analysis.channels[0].spurs;
    ASSERT_EQ(search.spurs.size(), 1u);
    const Spur& found = search.spurs[0];
    EXPECT_EQ(found.bin, 2500u);
    EXPECT_EQ(found.frequency_hz, 2500.0 * rate / points);
    EXPECT_NEAR(found.level_dbfs, static_cast<double>(direct_level_dbfs(analysis.channels[0].average, 2500)),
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
    AnalyzeRequest request = request_for(left);
    request.skip_seconds = static_cast<double>(points + 17) / rate;
    const auto in_memory = [&](const double* doubles, const float* floats, size_t count, size_t stride) {
        AnalyzeRequest memory = request;
        memory.channel = 1;
        memory.samples = SamplesInMemory{doubles, floats, count, stride, path, "float64", 0};
        return analyze_recorded_test(memory);
    };
    for (int channel = 1; channel <= 2; ++channel) {
        request.recording = path;
        request.channel = channel;
        const AnalysisReport file = analyze_recorded_test(request);
        const AnalysisReport memory = in_memory(interleaved.data() + channel - 1, nullptr, frames, 2);
        ASSERT_EQ(file.fault, AnalysisFault::none) << file.error;
        ASSERT_EQ(memory.fault, AnalysisFault::none) << memory.error;
        ASSERT_EQ(memory.channels.size(), 1u);
        ASSERT_EQ(file.channels.size(), 1u);
        EXPECT_EQ(memory.channels[0].average, file.channels[0].average) << "channel " << channel;
        EXPECT_EQ(memory.periods, file.periods);
        EXPECT_EQ(memory.skip_frames, file.skip_frames);
        EXPECT_EQ(memory.tail_frames, file.tail_frames);
        EXPECT_EQ(memory.recording.frames, static_cast<int64_t>(frames));
        EXPECT_EQ(memory.recording.channels, 1);
        EXPECT_EQ(memory.channels[0].noise.noise_floor_dbfs, file.channels[0].noise.noise_floor_dbfs);
        EXPECT_EQ(memory.channels[0].spurs.spurs.size(), file.channels[0].spurs.spurs.size());
    }
    // One channel in a contiguous buffer: the loop without a stride.
    request.channel = 1;
    const AnalysisReport file = analyze_recorded_test(request);
    ASSERT_EQ(file.fault, AnalysisFault::none) << file.error;
    const AnalysisReport contiguous = in_memory(stored[0].data(), nullptr, frames, 1);
    ASSERT_EQ(contiguous.fault, AnalysisFault::none) << contiguous.error;
    EXPECT_EQ(contiguous.channels[0].average, file.channels[0].average);
    // The floats the file holds, widened as libsndfile widens them.
    const std::vector<float> floats(stored[0].begin(), stored[0].end());
    const AnalysisReport widened = in_memory(nullptr, floats.data(), frames, 1);
    ASSERT_EQ(widened.fault, AnalysisFault::none) << widened.error;
    EXPECT_EQ(widened.channels[0].average, file.channels[0].average);

    // Too short, by one frame, in the file's words.
    const size_t short_frames = points + 17 + points - 1;
    write_sound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {device_samples(left, points, short_frames)});
    const AnalysisReport too_short = analyze_recorded_test(request);
    EXPECT_EQ(too_short.fault, AnalysisFault::bad_input);
    EXPECT_NE(too_short.error, "");
    EXPECT_EQ(in_memory(stored[0].data(), nullptr, short_frames, 1).error, too_short.error);
    AnalyzeRequest second = request;
    second.channel = 2;
    second.samples = SamplesInMemory{stored[0].data(), nullptr, frames, 1, path, "float64", 0};
    EXPECT_EQ(analyze_recorded_test(second).error, path + ": channel 2 does not exist: the recording has 1 channel");
    std::vector<double> broken = stored[0];
    broken[points + 17 + 5] = std::nan("");
    const AnalysisReport not_finite = in_memory(broken.data(), nullptr, frames, 1);
    EXPECT_EQ(not_finite.fault, AnalysisFault::bad_input);
    EXPECT_EQ(not_finite.error, path + ": channel 1 holds samples that are not finite numbers, or average beyond 1e30");
}

}  // namespace
