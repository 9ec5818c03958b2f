// Reading recordings: the encodings and containers libsndfile reads, each
// in stereo with a different device on each channel; files that cannot be
// analysed, each a message naming the file and the cause; damaged files,
// whose whole periods before the damage are analysed; the rate check; and
// two analyses in two threads at once.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "audio/recording_analysis.h"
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

AnalysisSettings settings_for(int channel, int64_t skip) {
    AnalysisSettings settings;
    settings.average.points = points;
    settings.average.skip_frames = skip;
    settings.average.channel = channel;
    settings.occupied = plan_bins(left_device(), points);
    const std::vector<int64_t> right = plan_bins(right_device(), points);
    settings.occupied.insert(settings.occupied.end(), right.begin(), right.end());
    return settings;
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
        const RecordingAnalysis all = analyze_recording(path, settings_for(0, points));
        ASSERT_EQ(all.error, "") << e.name;
        const RecordingInfo& info = all.average.recording;
        EXPECT_EQ(info.rate, rate) << e.name;
        EXPECT_EQ(info.channels, 2) << e.name;
        EXPECT_EQ(info.frames, static_cast<int64_t>(frames)) << e.name;
        EXPECT_EQ(info.frames_promised, static_cast<int64_t>(frames)) << e.name;
        EXPECT_EQ(info.format, e.description) << e.name;
        EXPECT_EQ(all.average.periods_averaged, static_cast<int64_t>(periods)) << e.name;
        EXPECT_EQ(all.average.tail_frames, 100) << e.name;
        ASSERT_EQ(all.channels.size(), 2u) << e.name;
        for (size_t c = 0; c < 2; ++c) {
            const ChannelAnalysis& channel = all.channels[c];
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
        const RecordingAnalysis right = analyze_recording(path, settings_for(2, points));
        ASSERT_EQ(right.error, "") << e.name;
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
        {"an FFT length that is no power of two", [](const std::string& p) { float_wav(p, 3 * points); },
         3000, 0, "the FFT length must be a power of two from 256 to 16777216, not 3000"},
        {"an FFT length below 256", [](const std::string& p) { float_wav(p, 3 * points); }, 128, 0,
         "the FFT length must be a power of two from 256 to 16777216, not 128"},
    };
    for (const BadInput& c : cases) {
        TempDir dir;
        const std::string path = dir.file("input.wav");
        c.make(path);
        AnalysisSettings settings;
        settings.average.points = c.points;
        settings.average.skip_frames = static_cast<int64_t>(points);
        settings.average.channel = c.channel;
        const RecordingAnalysis analysis = analyze_recording(path, settings);
        EXPECT_EQ(analysis.error, path + ": " + c.message) << c.name;
        EXPECT_TRUE(analysis.channels.empty()) << c.name;
    }
}

TEST(RecordingFormats, AFileThatIsNotThereOrAFolderIsNamedWithLibsndfilesText) {
    TempDir dir;
    for (const std::string& path : {dir.file("missing.wav"), dir.path()}) {
        const RecordingAnalysis analysis = analyze_recording(path, AnalysisSettings{});
        const std::string prefix = path + ": cannot be read as audio: ";
        EXPECT_EQ(analysis.error.substr(0, prefix.size()), prefix) << analysis.error;
        EXPECT_GT(analysis.error.size(), prefix.size() + 5) << analysis.error;
    }
    EXPECT_NE(analyze_recording(dir.file("missing.wav"), AnalysisSettings{}).error.find("No such file"),
              std::string::npos);
}

// Sums the whole periods of samples after skip as the average does, in
// the same order, and divides.
std::vector<double> mean_of_periods(const std::vector<double>& samples, size_t skip, size_t count) {
    std::vector<double> sum(points, 0.0);
    for (size_t p = 0; p < count; ++p)
        for (size_t n = 0; n < points; ++n) sum[n] += samples[skip + p * points + n];
    for (double& value : sum) value /= static_cast<double>(count);
    return sum;
}

TEST(RecordingFormats, ADamagedFileIsAnalysedUpToItsDamage) {
    struct Cut {
        const char* name;
        const char* file;
        int format;
        int64_t frame_bytes;  // 0: cut the file at 60 %, wherever its frames end
        bool decoder_fails;   // libsndfile reports the cut as a failure
    };
    const Cut cuts[] = {
        {"WAV cut inside a frame", "cut.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8, false},
        {"AIFF cut inside a frame", "cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 6, false},
        {"FLAC cut inside its stream", "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, true},
    };
    const size_t skip = 1000;
    const size_t frames = skip + 10 * points + 300;
    const size_t kept = skip + 5 * points + points / 2;  // frames left whole in the cut files
    for (const Cut& c : cuts) {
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

        const RecordingAnalysis analysis = analyze_recording(path, settings_for(0, skip));
        ASSERT_EQ(analysis.error, "") << c.name;
        const CoherentAverage& average = analysis.average;
        const RecordingDamage& damage = average.damage;
        EXPECT_TRUE(damage.found) << c.name;
        EXPECT_EQ(damage.frames_promised, static_cast<int64_t>(frames)) << c.name;
        EXPECT_EQ(damage.read_failure.empty(), !c.decoder_fails) << c.name << ": " << damage.read_failure;
        if (c.frame_bytes > 0) {
            EXPECT_EQ(damage.frames_read, static_cast<int64_t>(kept)) << c.name;
        }
        const int64_t whole =
            (damage.frames_read - static_cast<int64_t>(skip)) / static_cast<int64_t>(points);
        EXPECT_EQ(average.periods_averaged, whole) << c.name;
        EXPECT_EQ(average.tail_frames,
                  damage.frames_read - static_cast<int64_t>(skip) - whole * static_cast<int64_t>(points))
            << c.name;
        // Each cut ends inside a period: the FLAC one must have been read
        // twice to leave it out.
        EXPECT_GT(average.tail_frames, 0) << c.name;
        const std::string where =
            c.decoder_fails ? "reading failed after " + std::to_string(damage.frames_read) + " of " +
                                  std::to_string(frames) + " frames (" + damage.read_failure + ")"
                            : "the data ends after " + std::to_string(damage.frames_read) + " of the " +
                                  std::to_string(frames) + " frames its header promises";
        EXPECT_EQ(damage_message(average), path + ": damaged: " + where + "; the " + std::to_string(whole) +
                                               " whole periods before the damage were analysed")
            << c.name;
        // Exactly the whole periods before the damage, summed in order.
        for (size_t s = 0; s < 2; ++s)
            EXPECT_TRUE(average.periods[s] == mean_of_periods(stored[s], skip, static_cast<size_t>(whole)))
                << c.name << ", channel " << s + 1;
    }
}

TEST(RecordingFormats, ADamagedFileTooShortForOnePeriodIsAnError) {
    TempDir dir;
    const std::string path = dir.file("cut.wav");
    float_wav(path, 4 * points);
    // The header and 100 frames are left.
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    ASSERT_EQ(truncate(path.c_str(), status.st_size - static_cast<off_t>(4 * points - 100) * 4), 0);
    AnalysisSettings settings;
    settings.average.points = points;
    settings.average.skip_frames = static_cast<int64_t>(points);
    EXPECT_EQ(analyze_recording(path, settings).error,
              path +
                  ": 100 frames (0.00208333 s) long (damaged: its header promises 16384); the analysis needs "
                  "at least 8192 frames (0.170667 s): 4096 skipped and one period of 4096");
}

TEST(RecordingFormats, TheRateMustBeThePlans) {
    RecordingInfo info;
    info.path = "take1.flac";
    info.rate = 96000;
    EXPECT_EQ(check_recording_rate(info, 96000.0L), "");
    EXPECT_EQ(check_recording_rate(info, 48000.0L),
              "take1.flac: the recording's rate is 96000 Hz, the plan's is 48000 Hz");
    EXPECT_EQ(check_recording_rate(info, 96000.5L),
              "take1.flac: the recording's rate is 96000 Hz, the plan's is 96000.5 Hz");
}

// Everything an analysis gives, compared exactly.
bool same_analysis(const RecordingAnalysis& a, const RecordingAnalysis& b) {
    if (a.error != b.error || a.channels.size() != b.channels.size() ||
        a.average.periods != b.average.periods)
        return false;
    for (size_t c = 0; c < a.channels.size(); ++c) {
        const ChannelAnalysis& x = a.channels[c];
        const ChannelAnalysis& y = b.channels[c];
        if (!same_spectrum(x.spectrum, y.spectrum) || x.noise.noise_floor_dbfs != y.noise.noise_floor_dbfs ||
            x.noise.noise_band_dbfs != y.noise.noise_band_dbfs ||
            x.spurs.spurs.size() != y.spurs.spurs.size())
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
    AnalysisSettings other = settings_for(0, 0);
    other.average.points = 2 * points;
    const RecordingAnalysis alone_first = analyze_recording(first, settings_for(0, points));
    const RecordingAnalysis alone_second = analyze_recording(second, other);
    ASSERT_EQ(alone_first.error, "");
    ASSERT_EQ(alone_second.error, "");
    for (int round = 0; round < 4; ++round) {
        RecordingAnalysis together_first, together_second;
        std::thread a([&] { together_first = analyze_recording(first, settings_for(0, points)); });
        std::thread b([&] { together_second = analyze_recording(second, other); });
        a.join();
        b.join();
        EXPECT_TRUE(same_analysis(together_first, alone_first)) << "round " << round;
        EXPECT_TRUE(same_analysis(together_second, alone_second)) << "round " << round;
    }
}

}  // namespace
