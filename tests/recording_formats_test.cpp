// Reading recordings: the encodings and containers libsndfile reads, each
// in stereo with a different device on each channel; files that cannot be
// analysed, each a message naming the file and the cause; damaged files,
// whose whole periods before the damage are analysed; the rate check, and
// a recording at another rate resampled to the plan's; and two analyses
// in two threads at once.  Each reads through analyze_recorded_test.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "audio/plan_analysis.h"
#include "audio/recording.h"
#include "audio_test_support.h"
#include "test_support.h"

namespace {

constexpr size_t points = 4096;
constexpr int rate = 48000;

TestDevice left_device() {
    TestDevice device;
    device.tones = {{57, 0.3L, 0.1L}, {401, 0.1L, -2.0L}};
    device.a2 = 0.02L;
    device.a3 = 0.004L;
    device.noise = 1e-4L;
    device.seed = 11;
    return device;
}

TestDevice right_device() {
    TestDevice device;
    device.tones = {{211, 0.25L, 1.0L}, {877, 0.12L, 0.4L}};
    device.a3 = 0.01L;
    device.noise = 2e-4L;
    device.seed = 12;
    return device;
}

// Both devices, skip + periods x points + tail frames, written as format.
std::vector<std::vector<double>> write_stereo(const std::string& path, int format, size_t frames) {
    return write_sound(
        path, format, rate,
        {device_samples(left_device(), points, frames), device_samples(right_device(), points, frames)});
}

// The plan of both devices' tones to order 3, at n points: the bins of
// each device's products, and those the two would make together, are
// occupied.  A skip of skip frames, none for the default, one period.
AnalyzeRequest request_for(const std::string& path, int channel, int64_t skip = -1, size_t n = points) {
    std::vector<TestTone> tones = left_device().tones;
    for (const TestTone& tone : right_device().tones) tones.push_back(tone);
    AnalyzeRequest request = order_three_request(tones, n, rate);
    request.recording = path;
    request.channel = channel;
    if (skip >= 0) request.skip_seconds = static_cast<double>(skip) / rate;
    return request;
}

bool same_spectrum(const MeasuredSpectrum& a, const MeasuredSpectrum& b) {
    if (a.points() != b.points()) return false;
    for (size_t k = 0; k <= a.points() / 2; ++k) {
        const std::complex<double> x = a.coefficient(static_cast<int64_t>(k));
        const std::complex<double> y = b.coefficient(static_cast<int64_t>(k));
        if (std::memcmp(&x, &y, sizeof x) != 0) return false;
    }
    return true;
}

// The steps of an encoding, full scale 1.0; 0 for floats, whose rounding
// is far below the noise.
struct Encoding {
    const char* name;
    const char* file;
    int format;
    const char* description;
    double step;
};

const Encoding encodings[] = {
    {"16-bit WAV", "s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "WAV (Microsoft), Signed 16 bit PCM",
     0x1p-15},
    {"24-bit WAV", "s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "WAV (Microsoft), Signed 24 bit PCM",
     0x1p-23},
    {"float WAV", "f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "WAV (Microsoft), 32 bit float", 0},
    {"16-bit FLAC", "s16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
     "FLAC (Free Lossless Audio Codec), Signed 16 bit PCM", 0x1p-15},
    {"24-bit FLAC", "s24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
     "FLAC (Free Lossless Audio Codec), Signed 24 bit PCM", 0x1p-23},
    {"24-bit AIFF", "s24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "AIFF (Apple/SGI), Signed 24 bit PCM",
     0x1p-23},
};

TEST(RecordingFormats, EachChannelReadsItsOwnDeviceInEveryEncoding) {
    const size_t periods = 8;
    const size_t frames = (periods + 1) * points + 100;
    const TestDevice devices[] = {left_device(), right_device()};
    for (const Encoding& e : encodings) {
        TempDir dir;
        const std::string path = dir.file(e.file);
        write_stereo(path, e.format, frames);
        const AnalysisReport all = analyze_recorded_test(request_for(path, 0));
        ASSERT_EQ(all.fault, AnalysisFault::none) << e.name << ": " << all.error;
        const RecordingInfo& info = all.recording;
        EXPECT_EQ(info.rate, rate) << e.name;
        EXPECT_EQ(info.channels, 2) << e.name;
        EXPECT_EQ(info.frames, static_cast<int64_t>(frames)) << e.name;
        EXPECT_EQ(info.frames_promised, static_cast<int64_t>(frames)) << e.name;
        EXPECT_EQ(info.format, e.description) << e.name;
        EXPECT_EQ(all.periods, static_cast<int64_t>(periods)) << e.name;
        EXPECT_EQ(all.tail_frames, 100) << e.name;
        ASSERT_EQ(all.channels.size(), 2u) << e.name;
        for (size_t c = 0; c < 2; ++c) {
            const ChannelReport& channel = all.channels[c];
            const TestDevice& own = devices[c];
            const TestDevice& other = devices[1 - c];
            EXPECT_EQ(channel.channel, static_cast<int>(c + 1));
            std::vector<double> clean;
            for (long double y : device_period(own, points)) clean.push_back(static_cast<double>(y));
            for (const TestTone& tone : own.tones)
                EXPECT_NEAR(channel.spectrum.level_dbfs(tone.bin),
                            static_cast<double>(direct_level_dbfs(clean, tone.bin)), 0.001)
                    << e.name << ", channel " << c + 1 << ", tone on bin " << tone.bin;
            for (const TestTone& tone : other.tones)
                EXPECT_LT(channel.spectrum.level_dbfs(tone.bin), channel.noise.noise_floor_dbfs + 20)
                    << e.name << ", channel " << c + 1 << ": the other channel's tone on bin " << tone.bin;
            // The device's noise and the encoding's steps, q^2 / 12 of
            // them: the noise makes the rounding independent of the signal.
            const long double variance = own.noise * own.noise + e.step * e.step / 12;
            const double expected =
                static_cast<double>(10 * std::log10(4 * std::log(2.0L) * variance / (points * periods)));
            EXPECT_NEAR(channel.noise.noise_floor_dbfs, expected, 1.0) << e.name << ", channel " << c + 1;
        }
        // One channel alone is the same channel of all.
        const AnalysisReport right = analyze_recorded_test(request_for(path, 2));
        ASSERT_EQ(right.fault, AnalysisFault::none) << e.name << ": " << right.error;
        ASSERT_EQ(right.channels.size(), 1u) << e.name;
        EXPECT_EQ(right.channels[0].channel, 2) << e.name;
        EXPECT_TRUE(same_spectrum(right.channels[0].spectrum, all.channels[1].spectrum)) << e.name;
    }
}

// A file from bytes written by hand, or through libsndfile.
struct BadInput {
    const char* name;
    std::function<void(const std::string& path)> make;
    size_t points;
    int channel;
    // The message after "PATH: ".
    std::string message;
};

void float_wav(const std::string& path, size_t frames, long double value = 0.1L) {
    write_sound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {std::vector<long double>(frames, value)});
}

TEST(RecordingFormats, InputsThatCannotBeAnalysedAreNamedWithTheirCause) {
    const std::string unrecognised =
        std::string("cannot be read as audio: ") + sf_error_number(SF_ERR_UNRECOGNISED_FORMAT);
    const BadInput cases[] = {
        {"one frame short of the skip and a period",
         [](const std::string& p) { float_wav(p, 2 * points - 1); }, points, 0,
         "8191 frames (0.170646 s) long; the analysis needs at least 8192 frames (0.170667 s): 4096 "
         "skipped and one period of 4096"},
        {"a header and no frames", [](const std::string& p) { float_wav(p, 0); }, points, 0,
         "0 frames (0 s) long; the analysis needs at least 8192 frames (0.170667 s): 4096 skipped and one "
         "period of 4096"},
        {"text", [](const std::string& p) { write_file(p, "frequency, level\n1000, -3\n"); }, points, 0,
         unrecognised},
        {"an empty file", [](const std::string& p) { write_file(p, ""); }, points, 0, unrecognised},
        {"random bytes", [](const std::string& p) { write_file(p, std::string(5000, '\x9c')); }, points, 0,
         unrecognised},
        {"a third channel of two",
         [](const std::string& p) { write_stereo(p, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3 * points); }, points,
         3, "channel 3 does not exist: the recording has 2 channels"},
        {"channel -1", [](const std::string& p) { float_wav(p, 3 * points); }, points, -1,
         "channel -1 does not exist: the recording has 1 channel"},
        {"a NaN among the samples",
         [](const std::string& p) {
             std::vector<long double> samples(3 * points, 0.1L);
             samples[points + 17] = std::nanl("");
             write_sound(p, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {samples});
         },
         points, 0, "channel 1 holds samples that are not finite numbers, or average beyond 1e30"},
        {"an FFT length below 256", [](const std::string& p) { float_wav(p, 3 * points); }, 128, 0,
         "the FFT length must be a power of two from 256 to 16777216, not 128"},
    };
    for (const BadInput& c : cases) {
        TempDir dir;
        const std::string path = dir.file("input.wav");
        c.make(path);
        AnalyzeRequest request = request_for(path, c.channel, static_cast<int64_t>(points), c.points);
        // At another length than the devices', one tone on its centre at
        // that length, below its Nyquist frequency: the tones are checked
        // against the plan's bins before the length is.
        if (c.points != points) request.tones = {57.0L * rate / static_cast<long double>(c.points)};
        const AnalysisReport analysis = analyze_recorded_test(request);
        EXPECT_EQ(analysis.fault, AnalysisFault::bad_input) << c.name;
        EXPECT_EQ(analysis.error, path + ": " + c.message) << c.name;
        EXPECT_TRUE(analysis.channels.empty()) << c.name;
    }
}

// Files of a length and kind the single-pass average read as it would any
// (a constant made a DC and nothing else): the engine first looks for the
// plan's test in them and, finding none, refuses them, as it does every
// recording that is no test of the plan (recording_conditions_test).
TEST(RecordingFormats, SilenceOrAConstantIsRefusedAsNoSignal) {
    for (long double value : {0.0L, 0.1L}) {
        TempDir dir;
        const std::string path = dir.file("input.wav");
        float_wav(path, 3 * points, value);
        const AnalysisReport analysis = analyze_recorded_test(request_for(path, 0));
        EXPECT_EQ(analysis.fault, AnalysisFault::refused) << value << ": " << analysis.error;
        EXPECT_EQ(analysis.error.substr(0, path.size() + 12), path + ": no signal:") << analysis.error;
        EXPECT_TRUE(analysis.channels.empty()) << value;
    }
}

// A plan of 3000 points is named for its length, though 912 Hz is bin 57
// of 3000 points at 48 kHz: the plan's bins take the length for a power
// of two, so the length is checked before the tones are.  The front ends
// check it first too; the call must not rest on them.
TEST(RecordingFormats, AnFftLengthThatIsNoPowerOfTwoIsNamed) {
    TempDir dir;
    const std::string path = dir.file("input.wav");
    float_wav(path, 3 * points);
    AnalyzeRequest request = request_for(path, 0, static_cast<int64_t>(points), 3000);
    request.tones = {57.0L * rate / 3000};
    const AnalysisReport analysis = analyze_recorded_test(request);
    EXPECT_EQ(analysis.fault, AnalysisFault::bad_input);
    EXPECT_EQ(analysis.error, path + ": the FFT length must be a power of two from 256 to 16777216, not 3000");
}

TEST(RecordingFormats, AFileThatIsNotThereOrAFolderIsNamedWithLibsndfilesText) {
    TempDir dir;
    for (const std::string& path : {dir.file("missing.wav"), dir.path()}) {
        const AnalysisReport analysis = analyze_recorded_test(request_for(path, 0));
        EXPECT_EQ(analysis.fault, AnalysisFault::bad_input);
        const std::string prefix = path + ": cannot be read as audio: ";
        EXPECT_EQ(analysis.error.substr(0, prefix.size()), prefix) << analysis.error;
        EXPECT_GT(analysis.error.size(), prefix.size() + 5) << analysis.error;
    }
    EXPECT_NE(analyze_recorded_test(request_for(dir.file("missing.wav"), 0)).error.find("No such file"),
              std::string::npos);
}

// The mean of the whole periods of samples after skip, summed in long
// double.
std::vector<long double> mean_of_periods(const std::vector<double>& samples, size_t skip, size_t count) {
    std::vector<long double> sum(points, 0.0L);
    for (size_t p = 0; p < count; ++p)
        for (size_t n = 0; n < points; ++n) sum[n] += samples[skip + p * points + n];
    for (long double& value : sum) value /= static_cast<long double>(count);
    return sum;
}

// The largest difference between an average and a mean, sample by sample.
double farthest(const std::vector<double>& average, const std::vector<long double>& mean) {
    if (average.size() != mean.size()) return INFINITY;
    long double far = 0;
    for (size_t n = 0; n < mean.size(); ++n) far = std::max(far, std::fabs(average[n] - mean[n]));
    return static_cast<double>(far);
}

struct Cut {
    const char* name;
    const char* file;
    int format;
    int64_t frame_bytes;  // 0: cut the file at 60 %, wherever its frames end
    bool decoder_fails;   // libsndfile reports the cut as a failure
};

// The file written, cut, and analysed: the whole periods before the
// damage, and the damage named.
void expect_analysed_up_to_damage(const Cut& c) {
    const size_t skip = 1000;
    const size_t frames = skip + 10 * points + 300;
    const size_t kept = skip + 5 * points + points / 2;  // frames left whole in the cut files
    {
        TempDir dir;
        const std::string path = dir.file(c.file);
        const std::vector<std::vector<double>> stored = write_stereo(path, c.format, frames);
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        const int64_t size = status.st_size;
        // Audio data is the last chunk libsndfile writes: cutting its end
        // leaves kept frames and 3 bytes of the next.
        const int64_t length = c.frame_bytes > 0
                                   ? size - static_cast<int64_t>(frames - kept) * c.frame_bytes + 3
                                   : size * 6 / 10;
        ASSERT_EQ(truncate(path.c_str(), length), 0) << c.name;

        const AnalysisReport analysis = analyze_recorded_test(request_for(path, 0, static_cast<int64_t>(skip)));
        ASSERT_EQ(analysis.fault, AnalysisFault::damaged_recording) << c.name << ": " << analysis.error;
        ASSERT_EQ(analysis.channels.size(), 2u) << c.name;
        EXPECT_EQ(analysis.recording.frames_promised, static_cast<int64_t>(frames)) << c.name;
        // The skip is a lower bound: the test, there from the first frame,
        // is read from the first frame at or after it.
        EXPECT_GE(analysis.skip_frames, static_cast<int64_t>(skip)) << c.name;
        EXPECT_FALSE(analysis.clock.corrected) << c.name;
        // What was read before the damage: the skip, the whole periods and
        // the part of the period the damage cut.
        const int64_t frames_read =
            analysis.skip_frames + analysis.periods * static_cast<int64_t>(points) + analysis.tail_frames;
        if (c.frame_bytes > 0) {
            EXPECT_EQ(frames_read, static_cast<int64_t>(kept)) << c.name;
        }
        const int64_t whole = (frames_read - analysis.skip_frames) / static_cast<int64_t>(points);
        EXPECT_EQ(analysis.periods, whole) << c.name;
        // Each cut ends inside a period: its part is left out.
        EXPECT_GT(analysis.tail_frames, 0) << c.name;
        const std::string where =
            c.decoder_fails ? "reading failed after " + std::to_string(frames_read) + " of " +
                                  std::to_string(frames) + " frames ("
                            : "the data ends after " + std::to_string(frames_read) + " of the " +
                                  std::to_string(frames) + " frames its header promises";
        const std::string ending = "; the " + std::to_string(whole) + " whole periods before the damage were analysed";
        const std::string& damage = analysis.damage;
        EXPECT_EQ(damage.substr(0, path.size() + 11 + where.size()), path + ": damaged: " + where) << c.name;
        ASSERT_GE(damage.size(), ending.size()) << c.name;
        EXPECT_EQ(damage.substr(damage.size() - ending.size()), ending) << c.name;
        // libsndfile's own text of the failure, when it reports one.
        EXPECT_EQ(damage.size() > path.size() + 11 + where.size() + ending.size() + 1, c.decoder_fails)
            << c.name << ": " << damage;
        // The whole periods before the damage and no other.  The engine
        // averages the periods' spectra (test_average.h), not their
        // samples in order as the single-pass average did: the mean to the
        // rounding of the transforms, some 1e-16 of full scale, where a
        // period more or less, or one frame off, moves it by 1e-5 or more.
        for (size_t s = 0; s < 2; ++s)
            EXPECT_LT(farthest(analysis.channels[s].average,
                               mean_of_periods(stored[s], static_cast<size_t>(analysis.skip_frames),
                                               static_cast<size_t>(whole))),
                      1e-12)
                << c.name << ", channel " << s + 1;
    }
}

TEST(RecordingFormats, ADamagedFileIsAnalysedUpToItsDamage) {
    const Cut cuts[] = {
        {"WAV cut inside a frame", "cut.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8, false},
        {"AIFF cut inside a frame", "cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 6, false},
    };
    for (const Cut& c : cuts) expect_analysed_up_to_damage(c);
}

// A FLAC file cut at 60 % of its bytes: its decoder fails where the data
// is damaged, where a WAV or AIFF file only comes short.  The survey finds
// where the data ends and the passes after it read no further, so the
// failure past the last whole period is no failure of the analysis.
TEST(RecordingFormats, AFlacStreamCutInsideIsAnalysedUpToItsDamage) {
    expect_analysed_up_to_damage(
        {"FLAC cut inside its stream", "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, true});
}

TEST(RecordingFormats, ADamagedFileTooShortForOnePeriodIsAnError) {
    TempDir dir;
    const std::string path = dir.file("cut.wav");
    float_wav(path, 4 * points);
    // The header and 100 frames are left.
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    ASSERT_EQ(truncate(path.c_str(), status.st_size - static_cast<off_t>(4 * points - 100) * 4), 0);
    const AnalysisReport analysis = analyze_recorded_test(request_for(path, 0, static_cast<int64_t>(points)));
    EXPECT_EQ(analysis.fault, AnalysisFault::bad_input);
    EXPECT_EQ(analysis.error,
              path +
                  ": 100 frames (0.00208333 s) long (damaged: its header promises 16384); the analysis needs "
                  "at least 8192 frames (0.170667 s): 4096 skipped and one period of 4096");
}

// A recording at another rate than the plan's is resampled to the plan's,
// with a note.
TEST(RecordingFormats, ARecordingAtAnotherRateIsResampledToThePlansWithANote) {
    TempDir dir;
    const std::string path = dir.file("take96.wav");
    // The left device at twice the rate: each of its periods is 2 N frames
    // at 96 kHz, the same tones in hertz.
    TestDevice device = left_device();
    device.noise = 1e-6L;
    write_sound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2 * rate, {device_samples(device, 2 * points, 12 * points)});
    const AnalysisReport analysis = analyze_recorded_test(request_for(path, 1));
    ASSERT_NE(analysis.fault, AnalysisFault::bad_input) << analysis.error;
    ASSERT_NE(analysis.fault, AnalysisFault::refused) << analysis.error;
    EXPECT_EQ(analysis.clock.recording_rate_hz, 2.0 * rate);
    const std::string note = path + ": recorded at 96000 Hz: resampled to the plan's 48000 Hz";
    bool noted = false;
    for (const std::string& text : analysis.notes) noted |= text.substr(0, note.size()) == note;
    EXPECT_TRUE(noted) << "no note of the rate";
    ASSERT_EQ(analysis.channels.size(), 1u);
    // The tones at their levels through the nonlinearity, one period of the
    // device at 2 N points read directly (its bins are twice the plan's).
    std::vector<double> clean;
    for (long double y : device_period(device, 2 * points)) clean.push_back(static_cast<double>(y));
    for (const TestTone& tone : device.tones)
        EXPECT_NEAR(analysis.channels[0].spectrum.level_dbfs(tone.bin),
                    static_cast<double>(direct_level_dbfs(clean, tone.bin)), 0.01)
            << "tone on bin " << tone.bin;
}

// Everything an analysis gives, compared exactly.
bool same_analysis(const AnalysisReport& a, const AnalysisReport& b) {
    if (a.fault != b.fault || a.error != b.error || a.channels.size() != b.channels.size() ||
        a.periods != b.periods || a.skip_frames != b.skip_frames || a.clock.ratio_ppm != b.clock.ratio_ppm)
        return false;
    for (size_t c = 0; c < a.channels.size(); ++c) {
        const ChannelReport& x = a.channels[c];
        const ChannelReport& y = b.channels[c];
        if (x.average != y.average || !same_spectrum(x.spectrum, y.spectrum) ||
            x.noise.noise_floor_dbfs != y.noise.noise_floor_dbfs ||
            x.noise.noise_band_dbfs != y.noise.noise_band_dbfs || x.spurs.spurs.size() != y.spurs.spurs.size())
            return false;
    }
    return true;
}

TEST(RecordingFormats, TwoAnalysesInTwoThreadsGiveWhatEachGivesAlone) {
    TempDir dir;
    const std::string first = dir.file("first.flac"), second = dir.file("second.wav");
    write_stereo(first, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 6 * points);
    write_sound(second, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate,
                {device_samples(right_device(), 2 * points, 12 * points)});
    // The second at twice the points: its tones' bins are the right
    // device's at 2 N, the plan's tones in hertz at half theirs at N.
    AnalyzeRequest other = request_for(second, 0, -1, 2 * points);
    other.tones.clear();
    for (const TestTone& tone : right_device().tones)
        other.tones.push_back(static_cast<long double>(tone.bin) * rate / static_cast<long double>(2 * points));
    const AnalysisReport alone_first = analyze_recorded_test(request_for(first, 0));
    const AnalysisReport alone_second = analyze_recorded_test(other);
    ASSERT_EQ(alone_first.fault, AnalysisFault::none) << alone_first.error;
    ASSERT_EQ(alone_second.fault, AnalysisFault::none) << alone_second.error;
    for (int round = 0; round < 4; ++round) {
        AnalysisReport together_first, together_second;
        std::thread a([&] { together_first = analyze_recorded_test(request_for(first, 0)); });
        std::thread b([&] { together_second = analyze_recorded_test(other); });
        a.join();
        b.join();
        EXPECT_TRUE(same_analysis(together_first, alone_first)) << "round " << round;
        EXPECT_TRUE(same_analysis(together_second, alone_second)) << "round " << round;
    }
}

}  // namespace
