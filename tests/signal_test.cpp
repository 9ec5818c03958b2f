// tonebins-plan signal and the sound library under it: the files it
// writes, read back with libsndfile and taken apart by FFT; the phases it
// chooses; the readers of its small files; and its failures.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "audio/crest_factor.h"
#include "audio/multitone.h"
#include "audio/phase_methods.h"
#include "audio/phase_optimizer.h"
#include "audio/portable_math.h"
#include "audio/real_fft.h"
#include "audio/signal_files.h"
#include "plan/errors.h"
#include "plan/signal_command.h"
#include "plan/tone_files.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------- helpers

// The command run in-process, in folder, as tonebins-plan would run it:
// CLI11 parses, a parse error is a usage error (status 2), else run_signal.
RunResult signal_run(const std::string& folder, const std::vector<std::string>& words) {
    // The working directory belongs to the whole process, so it is saved here and put back after
    // the run. Inside the folder the file names can stay relative, which lets the tests expect
    // messages such as "t.daf: holds no tones" without a temporary path in them.
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(chdir(folder.c_str()), 0);
    RunResult result{"", "", 0};
    const Captured captured = capture([&] {
        CLI::App app{"", "tonebins-plan"};
        app.require_subcommand(1);
        SignalArguments arguments;
        add_signal_command(app, arguments);
        std::vector<std::string> all{"tonebins-plan", "signal"};
        all.insert(all.end(), words.begin(), words.end());
        // The pointers reach into the strings of all, so all must be complete before this loop and
        // stay unchanged until the parse is over; a later insert could move the strings and leave
        // the pointers dangling.
        std::vector<const char*> argv;
        for (const std::string& word : all) argv.push_back(word.c_str());
        try {
            app.parse(static_cast<int>(argv.size()), argv.data());
        } catch (const CLI::ParseError& e) {
            result.status = report_usage_error(e.what());
            // Leaves only the lambda: the captured text is still collected and the old directory
            // restored below.
            return;
        }
        result.status = run_signal(arguments);
    });
    EXPECT_EQ(chdir(here.c_str()), 0);
    result.out = captured.out;
    result.err = captured.err;
    return result;
}

// A .daf of tones on the centres of bins of a points-point FFT at 48 kHz.
std::string daf_of_bins(const std::vector<uint32_t>& bins, uint64_t points = 16384) {
    std::string text = "Test tones\n";
    // A power of two for points keeps the quotient exact: bin 1024 of 16384 gives 3000 Hz. That
    // matters because the command refuses a tone that is not exactly on its bin's centre.
    for (uint32_t bin : bins)
        text += exact_decimal(static_cast<double>(static_cast<long double>(bin) * 48000.0L /
                                                  static_cast<long double>(points))) +
                "\n";
    return text;
}

// Bins of log-spaced tones from 20 Hz to 20 kHz at 48 kHz, from bin 1, no
// two alike.
std::vector<uint32_t> log_bins(int count, uint64_t points) {
    // The count must be at least 2, since the exponent divides by count - 1. The bins come out
    // strictly ascending, so the tones of a file made from them stand in the same order as the
    // bins and F1 is bins[0].
    std::vector<uint32_t> bins;
    const double width = 48000.0 / static_cast<double>(points);
    for (int i = 0; i < count; ++i) {
        const double target = 20 * std::pow(1000.0, i / (count - 1.0));
        // With few points the lowest target rounds to bin 0, which is no tone: at 1024 points a
        // bin is 46.875 Hz wide and 20 / 46.875 = 0.43, so the tone is lifted to bin 1.
        auto bin = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(target / width)));
        // Where bins are wider than the steps between tones, neighbours can round alike. If three
        // targets all round to bin 2 they become 2, 3 and 4, since a command given two tones on
        // one bin would fail.
        if (!bins.empty() && bin <= bins.back()) bin = bins.back() + 1;
        bins.push_back(bin);
    }
    return bins;
}

// One file read twice over. Both vectors hold frames times channels entries in the same order; the
// doubles serve measurements, the ints exact comparison of integer files.
struct Sound {
    SF_INFO info{};
    std::vector<double> samples;  // interleaved, full scale 1.0
    std::vector<int> codes;       // the same as libsndfile's ints
};

Sound read_sound(const std::string& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    // The failure is recorded but does not stop the calling test, which goes on with empty
    // samples. A test that indexes into them therefore has to assert the frame count first.
    if (file == nullptr) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return sound;
    }
    const auto count = static_cast<size_t>(sound.info.frames * sound.info.channels);
    sound.samples.resize(count);
    EXPECT_EQ(sf_readf_double(file, sound.samples.data(), sound.info.frames), sound.info.frames);
    // The first read leaves the position at the end of the file; without the rewind the second
    // would return no frames.
    sf_seek(file, 0, SEEK_SET);
    sound.codes.resize(count);
    EXPECT_EQ(sf_readf_int(file, sound.codes.data(), sound.info.frames), sound.info.frames);
    sf_close(file);
    return sound;
}

// One channel's samples of period p.
std::vector<double> period_of(const Sound& sound, size_t points, size_t p, int channel = 0) {
    // The index counts frames first and channels last: in a stereo file of 16384-sample periods,
    // period 1 of channel 0 starts at sample 32768. The caller must know that the file holds
    // period p, as nothing is checked here.
    std::vector<double> period(points);
    const auto channels = static_cast<size_t>(sound.info.channels);
    for (size_t n = 0; n < points; ++n)
        period[n] = sound.samples[(p * points + n) * channels + static_cast<size_t>(channel)];
    return period;
}

// Counts whatever the folder holds directly, of any name, so a temporary file left behind by a
// failed run shows up as well as a finished output.
size_t files_in(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    return count;
}

// For ratios of amplitudes. A ratio of powers needs 10 * log10 instead, as the dither test writes
// out; a ratio of 0 gives minus infinity, which passes a check for being below a limit.
double db(double ratio) { return 20 * std::log10(ratio); }

// ----------------------------------------------------------- the physics

// A 32-bit float file: the FFT of every whole period holds each tone at
// its level and in its phase, and nothing else; the period repeats bit
// for bit; the peak is the level; both channels are alike.
TEST(SignalFile, FloatPeriodsHoldTheTonesAloneAndRepeat) {
    TempDir folder;
    const std::vector<uint32_t> bins = log_bins(12, 16384);
    // One level for each of the 12 tones, since the command refuses a file of any other count. The
    // first is 0 dB and serves as the reference for the rest.
    const std::vector<double> levels{0, -3, -6, -10, -20, -1, 0, -2.5, -12, -6, -15, -4};
    write_file(folder.file("t.daf"), daf_of_bins(bins));
    std::string level_text = "# relative levels\n";
    for (double level : levels) level_text += exact_decimal(level) + "\n";
    write_file(folder.file("levels.txt"), level_text);
    const RunResult run =
        signal_run(folder.path(), {"t.daf", "-o", "t.wav", "--bits", "32f", "--periods", "4",
                                   "--channels", "2", "--effort", "1", "--amplitudes", "levels.txt",
                                   "--level", "-3", "--phases-out", "p.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Sound sound = read_sound(folder.file("t.wav"));
    // Assertions, not expectations: the loops below index by four periods of two channels and
    // would run past the samples of a shorter file.
    ASSERT_EQ(sound.info.frames, 4 * 16384);
    ASSERT_EQ(sound.info.channels, 2);
    EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(sound.info.samplerate, 48000);
    // The phases come from a search, so the test cannot know them beforehand; it takes them from
    // the CSV that the same run wrote.
    const PhasesRead phases = read_phases_csv(read_file(folder.file("p.csv")), bins);
    ASSERT_EQ(phases.error, "");

    double peak = 0;
    for (size_t i = 0; i < sound.samples.size(); ++i) {
        peak = std::max(peak, std::fabs(sound.samples[i]));
        // In the interleaved samples an odd index is the second channel and the one before it the
        // first channel of the same frame.
        if (i % 2 == 1) {
            ASSERT_EQ(sound.samples[i], sound.samples[i - 1]) << "frame " << i / 2;
        }
        // Two channels of 16384 samples make one period, so each sample is held against the one a
        // period earlier. Passed from period to period, this makes all four equal.
        if (i >= 2 * 16384) {
            ASSERT_EQ(sound.samples[i], sound.samples[i - 2 * 16384]) << "sample " << i;
        }
    }
    EXPECT_NEAR(db(peak), -3, 0.01);

    RealFft fft(16384);
    std::vector<std::complex<double>> spectrum(fft.bins());
    for (size_t p = 0; p < 4; ++p) {
        const std::vector<double> period = period_of(sound, 16384, p);
        fft.forward(period.data(), spectrum.data());
        // Magnitudes are compared with that of F1, because the whole signal is scaled to bring its
        // peak to -3 dBFS and the absolute level of a tone depends on the crest factor found.
        const double first = std::abs(spectrum[bins[0]]);
        double weakest = HUGE_VAL;
        for (size_t k = 0; k < bins.size(); ++k) {
            const std::complex<double> tone = spectrum[bins[k]];
            EXPECT_NEAR(db(std::abs(tone) / first), levels[k] - levels[0], 0.001) << "F" << k + 1;
            // The argument lies within -pi to pi, the phase in the file may be anywhere up to
            // two_pi. The remainder drops whole turns: -0.1 against 6.1832 differs by -6.2832,
            // which becomes nearly 0.
            const double turned = std::remainder(std::arg(tone) - phases.phases[k], two_pi);
            EXPECT_NEAR(turned, 0, 1e-5) << "F" << k + 1;
            // The leftovers are held against the weakest tone, the one at -20 dB, which makes the
            // check stricter than one against the loudest.
            weakest = std::min(weakest, std::abs(tone));
        }
        // The search runs over the whole spectrum, bin 0 included, so a DC offset counts as a
        // leftover too. Rounding to 32-bit floats leaves a little noise, hence a limit in place of
        // zero.
        double loudest_other = 0;
        for (size_t b = 0; b < spectrum.size(); ++b)
            if (std::find(bins.begin(), bins.end(), b) == bins.end())
                loudest_other = std::max(loudest_other, std::abs(spectrum[b]));
        EXPECT_LT(db(loudest_other / weakest), -140) << "period " << p;
    }
}

// The power spectrum of a 24-bit file averaged over its periods.  With
// TPDF dither the quantisation error is noise, flat across the bins;
// without it, the error of a periodic signal is periodic too and lands in
// discrete spurs on the products of the tones, which the second row shows
// the check can see: on tones whose bins are all multiples of 64, every
// product lands on a multiple of 64 and the bins between stay empty.
TEST(SignalFile, DitherLeavesNoSpurs) {
    struct Case {
        const char* dither;
        bool spurs;
    };
    // The multiples are 1, 3, 7, 17 and 25 times 64, so the signal itself repeats every 4096 / 64
    // = 64 samples. Undithered rounding repeats with it, and its error can reach only multiples of
    // 64.
    const std::vector<uint32_t> bins{64, 192, 448, 1088, 1600};
    for (const Case c : {Case{"tpdf", false}, Case{"none", true}}) {
        TempDir folder;
        write_file(folder.file("t.daf"), daf_of_bins(bins, 4096));
        // At -60 dBFS the peak spans about 8389 of the 8388608 steps of 24 bits on either side of
        // zero. No --bits is given, so the format check below also pins 24 bits as the default.
        const RunResult run =
            signal_run(folder.path(), {"t.daf", "-o", "t.wav", "--points", "4096", "--periods", "16",
                                       "--phases", "random", "--level", "-60", "--dither", c.dither});
        ASSERT_EQ(run.status, 0) << run.err;
        const Sound sound = read_sound(folder.file("t.wav"));
        ASSERT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        RealFft fft(4096);
        std::vector<std::complex<double>> spectrum(fft.bins());
        std::vector<double> power(fft.bins(), 0.0);
        for (size_t p = 0; p < 16; ++p) {
            const std::vector<double> period = period_of(sound, 4096, p);
            fft.forward(period.data(), spectrum.data());
            // Averaging steadies the noise. In a single period the loudest of some 2000 noise bins
            // would be expected near ln 2000 = 7.6 times the mean, over a median of 0.69 times:
            // about 10.4 dB, already past the limit. Over 16 periods the spread shrinks well below
            // it.
            for (size_t b = 0; b < power.size(); ++b) power[b] += std::norm(spectrum[b]) / 16;
        }
        std::vector<double> others;
        // Starts at 1 to leave DC out, and drops the tones, so that only bins holding error are
        // left.
        for (size_t b = 1; b < power.size(); ++b)
            if (std::find(bins.begin(), bins.end(), b) == bins.end()) others.push_back(power[b]);
        std::vector<double> sorted = others;
        // Partly orders a copy, enough to put the middle value in its place; a full sort is not
        // needed.
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                         sorted.end());
        // The median stands for the noise floor because a handful of spurs cannot lift it, as they
        // would a mean. Undithered, at most 32 of the bins from 1 to 2048 are multiples of 64, so
        // the median is one of the nearly empty bins.
        const double median = sorted[sorted.size() / 2];
        const double loudest = *std::max_element(others.begin(), others.end());
        const double above = 10 * std::log10(loudest / median);
        if (c.spurs)
            EXPECT_GT(above, 10) << c.dither;
        else
            EXPECT_LT(above, 10) << c.dither;
    }
}

// The same inputs give the same bytes; the seed of the dither shows in
// them; a float WAV holds no PEAK chunk, whose time stamp would change.
TEST(SignalFile, SameInputsSameBytes) {
    TempDir folder;
    write_file(folder.file("t.daf"), daf_of_bins(log_bins(6, 1024), 1024));
    // No --phases is given, so each call also runs the phase search; equal bytes therefore prove
    // that the search repeats, not the file writer alone.
    auto bytes_of = [&](const std::string& bits, const std::string& seed, const std::string& name) {
        const RunResult run =
            signal_run(folder.path(), {"t.daf", "--points", "1024", "--periods", "3", "--effort", "1",
                                       "--bits", bits, "--seed", seed, "-o", name});
        EXPECT_EQ(run.status, 0) << run.err;
        return read_file(folder.file(name));
    };
    for (const std::string bits : {"16", "24", "32f"}) {
        const std::string first = bytes_of(bits, "1", "a.wav");
        // Two empty files would compare equal, so the first is shown to hold something before the
        // others are held against it.
        EXPECT_FALSE(first.empty()) << bits;
        // The comparison is wrapped in EXPECT_TRUE because EXPECT_EQ would print both binary files
        // into the log when they differ.
        EXPECT_TRUE(bytes_of(bits, "1", "b.wav") == first) << bits;
        EXPECT_EQ(first.find("PEAK"), std::string::npos) << bits;
        // Float output carries no dither, so for 32f the new seed can show only through the phases
        // that the search arrives at.
        EXPECT_FALSE(bytes_of(bits, "2", "c.wav") == first) << bits;
    }
}

// WAV, FLAC and AIFF of one signal hold the same samples.
TEST(SignalFile, EveryContainerHoldsTheSameSamples) {
    TempDir folder;
    write_file(folder.file("t.daf"), daf_of_bins(log_bins(5, 1024), 1024));
    for (const char* bits : {"16", "24"}) {
        std::vector<int> wav;
        // The WAV has to come first, since its samples become the reference for the rest. The last
        // name checks that an ending in capitals is accepted.
        for (const char* name : {"s.wav", "s.flac", "s.aif", "s.AIFF"}) {
            const RunResult run =
                signal_run(folder.path(), {"t.daf", "-o", name, "--points", "1024", "--periods", "2",
                                           "--bits", bits, "--phases", "schroeder", "--channels", "2"});
            ASSERT_EQ(run.status, 0) << name << ": " << run.err;
            const Sound sound = read_sound(folder.file(name));
            // The mask removes the container's part of the format and leaves the encoding, which
            // has to be the same in WAV, FLAC and AIFF.
            EXPECT_EQ(sound.info.format & SF_FORMAT_SUBMASK,
                      std::string(bits) == "16" ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24)
                << name;
            // Compared as ints, so one differing step is a failure. The files are dithered, so
            // this also needs the dither to depend on the seed and the signal, not on the
            // container.
            if (wav.empty())
                wav = sound.codes;
            else
                EXPECT_TRUE(sound.codes == wav) << name << " " << bits;
        }
    }
}

// Phases written, then read back, make the same file and the same CSV.
TEST(SignalFile, PhasesReadBackRemakeTheSignal) {
    TempDir folder;
    write_file(folder.file("t.daf"), daf_of_bins(log_bins(9, 2048), 2048));
    const std::vector<std::string> common{"t.daf", "--points", "2048", "--periods", "2"};
    std::vector<std::string> first = common;
    first.insert(first.end(), {"--effort", "2", "--seed", "7", "-o", "a.wav", "--phases-out", "a.csv"});
    std::vector<std::string> second = common;
    // The seed of the dither too, for the same bytes.
    second.insert(second.end(),
                  {"--phases-in", "a.csv", "--seed", "7", "-o", "b.wav", "--phases-out", "b.csv"});
    // This run has to come first: it writes the a.csv that the second one reads.
    ASSERT_EQ(signal_run(folder.path(), first).status, 0);
    const RunResult again = signal_run(folder.path(), second);
    ASSERT_EQ(again.status, 0) << again.err;
    // Equal CSV files alone would show only that the phases survive; equal sound files show that
    // the signal is built from them in the same way, whether they were searched or read.
    EXPECT_TRUE(read_file(folder.file("a.wav")) == read_file(folder.file("b.wav")));
    EXPECT_EQ(read_file(folder.file("a.csv")), read_file(folder.file("b.csv")));
    // The summary names the file as the source of the phases where it would otherwise name a
    // method.
    EXPECT_NE(again.out.find("\nphases file a.csv\n"), std::string::npos) << again.out;
}

// The length in whole periods; the fades at both ends and nothing between.
TEST(SignalFile, LengthAndFades) {
    struct Case {
        std::vector<std::string> words;
        sf_count_t frames;
    };
    // A time is rounded up to whole periods: 1 s is 48000 samples, 48000 / 16384 = 2.93, so 3. The
    // third row guards the rounding at the edge, where a product nudged just above 2 periods would
    // give 3.
    const Case cases[] = {
        {{}, 30 * 16384},                      // 10 s is 29.3 periods
        {{"--seconds", "1"}, 3 * 16384},       // 2.93 periods
        {{"--seconds", "0.6826666666666666"}, 2 * 16384},  // 2 periods, just below
        {{"--periods", "2"}, 2 * 16384},
        {{"--points", "256", "--periods", "5"}, 5 * 256},
    };
    for (const Case& c : cases) {
        TempDir folder;
        // Both tones lie on bin centres for each FFT length in the table: bins 1024 and 2048 of
        // 16384 points, bins 16 and 32 of 256. One input can so serve all rows.
        write_file(folder.file("t.daf"), "Pair\n3000\n6000\n");
        std::vector<std::string> words{"t.daf", "-o", "t.wav", "--phases", "zero", "--bits", "32f"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const RunResult run = signal_run(folder.path(), words);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_sound(folder.file("t.wav")).info.frames, c.frames) << words.back();
    }

    TempDir folder;
    write_file(folder.file("t.daf"), "Pair\n3000\n6000\n");
    const std::vector<std::string> common{"t.daf", "--phases", "zero", "--bits", "32f", "--periods", "3"};
    // The two runs differ in the fade alone, so the unfaded file gives the exact samples to which
    // the gain is applied.
    std::vector<std::string> faded = common;
    faded.insert(faded.end(), {"--fade", "10", "-o", "f.wav"});
    std::vector<std::string> plain = common;
    plain.insert(plain.end(), {"-o", "p.wav"});
    ASSERT_EQ(signal_run(folder.path(), faded).status, 0);
    ASSERT_EQ(signal_run(folder.path(), plain).status, 0);
    const Sound f = read_sound(folder.file("f.wav"));
    const Sound p = read_sound(folder.file("p.wav"));
    ASSERT_EQ(f.samples.size(), p.samples.size());
    const size_t ramp = 480;  // 10 ms at 48 kHz
    for (size_t n = 0; n < f.samples.size(); ++n) {
        // The distance to the nearer end, 0 for the first and the last sample alike. The file is
        // mono, so samples and frames are the same here.
        const size_t from_end = std::min(n, f.samples.size() - 1 - n);
        // A raised cosine: 0 at the very end, 0.5 at 240 samples and 1 from 480 on. Using the
        // distance from either end makes the fade-out the mirror of the fade-in.
        const double gain = from_end >= ramp ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(from_end) / static_cast<double>(ramp));
        // The tolerance allows for rounding to 32-bit floats, which near full scale is about 3e-8.
        // Between the fades no tolerance is given: those samples must be left as they were.
        ASSERT_NEAR(f.samples[n], p.samples[n] * gain, 1e-7) << "sample " << n;
        if (from_end >= ramp) {
            ASSERT_EQ(f.samples[n], p.samples[n]) << "sample " << n;
        }
    }
    EXPECT_EQ(f.samples.front(), 0.0);
    EXPECT_EQ(f.samples.back(), 0.0);
}

// ----------------------------------------------------------- the library

// A band-limited peak between the samples: one tone at a quarter of the
// rate with a phase of pi / 4 meets its samples at +-0.7071 and peaks at 1
// halfway between them.
TEST(CrestFactor, TruePeakLiesBetweenTheSamples) {
    // The samples fall on cos(pi / 4 + n pi / 2), which is +-0.7071 for every n, so a peak taken
    // from samples alone is 3.01 dB too low. The RMS of a cosine of amplitude 1 is the same
    // 0.7071.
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
    // The RMS comes from the powers, 31 * 1/2 = 15.5, whatever the phases are; only the peak
    // moves. Here 31 / 3.937 = 7.874, or 17.92 dB.
    EXPECT_NEAR(zero.crest_factor(), 31 / std::sqrt(15.5), 1e-9);
    EXPECT_NEAR(db(zero.crest_factor()), 17.92, 0.005);
    EXPECT_NEAR(zero.true_peak, 31, 1e-9);
}

// The period is the sum of its cosines, evaluated here directly.
TEST(Multitone, PeriodIsTheSumOfItsTones) {
    // Bins 1 and 255 are the outermost that a tone can take at 512 points, and the unequal
    // amplitudes would show tones exchanged with one another.
    const Multitone tones{512, {1, 7, 100, 255}, {1.0, 0.5, 0.25, 2.0}};
    // A phase beyond 2 pi is taken modulo two_pi, the double.
    const std::vector<double> phases{0.3, -2.0, 5.5, std::fmod(1e6, two_pi)};
    RealFft fft(512);
    const std::vector<double> period = synthesize_period(tones, phases, fft);
    for (size_t n = 0; n < 512; ++n) {
        // The bin times n is reduced modulo 512 before it becomes an angle, which keeps the
        // cosine's argument within about a turn and so exact enough for 1e-12: 255 * 511 = 130305
        // leaves 257.
        long double sum = 0;
        for (size_t k = 0; k < 4; ++k)
            sum += tones.amplitudes[k] *
                   std::cos(2 * M_PI * static_cast<double>(tones.bins[k] * n % 512) / 512 + phases[k]);
        ASSERT_NEAR(period[n], static_cast<double>(sum), 1e-12) << "n = " << n;
    }
}

// The optimiser on a small case: far below random and Schroeder phases,
// the same bits again for the same seed and effort, and cut short by a
// time limit with a result that says so.
TEST(PhaseOptimizer, BeatsRandomAndSchroederAndRepeats) {
    const Multitone tones{4096, log_bins(16, 4096), std::vector<double>(16, 1.0)};
    RealFft fft(4096);
    // One measure for random, Schroeder and optimised phases alike, taken outside the search, so
    // that the search's own figure can be checked against it.
    auto crest = [&](const std::vector<double>& phases) {
        return measure_peaks(synthesize_period(tones, phases, fft)).crest_factor();
    };
    std::vector<double> random;
    // An odd number of seeds leaves one middle value: after the sort random[10] is the median and
    // random.front() the luckiest draw, and the search must beat both.
    for (uint64_t seed = 1; seed <= 21; ++seed) random.push_back(crest(random_phases(16, seed)));
    std::sort(random.begin(), random.end());
    PhaseSearchSettings settings;
    settings.effort = 3;
    const PhaseSearchResult found = optimize_phases(tones, settings);
    EXPECT_EQ(found.starts, 3u);
    EXPECT_FALSE(found.stopped_early);
    // The factor reported must be that of the phases returned, not of some other state the search
    // passed through.
    EXPECT_DOUBLE_EQ(found.crest_factor, crest(found.phases));
    EXPECT_LT(db(found.crest_factor), db(random[10]) - 3);
    EXPECT_LT(found.crest_factor, crest(schroeder_phases(tones.amplitudes)));
    EXPECT_LT(found.crest_factor, random.front());
    // Phases come back reduced to one turn, with zero allowed and two_pi not.
    for (double phase : found.phases) EXPECT_TRUE(phase >= 0 && phase < two_pi) << phase;

    const PhaseSearchResult again = optimize_phases(tones, settings);
    // Equality without tolerance, and of the iteration count as well, so that a search which took
    // another path to the same phases would be noticed.
    EXPECT_EQ(again.phases, found.phases);
    EXPECT_EQ(again.iterations, found.iterations);

    // A limit this short has run out almost at once. The search must still give a usable answer:
    // one start counted and a phase for each of the 16 tones.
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
        // For tones of equal power the phase is -pi k (k + 1) / N with k from 0: for k = 2 of 5
        // tones, -6 pi / 5. Both sides are reduced by normal_phase before they are compared.
        const double expected = normal_phase(-M_PI * static_cast<double>(k * (k + 1)) / 5);
        EXPECT_NEAR(equal[k], expected, 1e-12) << k;
    }
    // Powers 1, 4, 1 of 6: phi_2 = -2 pi (1/6), phi_3 = -2 pi (2/6 + 4/6).
    const std::vector<double> weighted = schroeder_phases({1.0, 2.0, 1.0});
    EXPECT_NEAR(weighted[0], 0, 1e-12);
    EXPECT_NEAR(weighted[1], normal_phase(-2 * M_PI / 6), 1e-12);
    EXPECT_NEAR(weighted[2], normal_phase(-2 * M_PI), 1e-12);
}

// The portable functions against the C library's.
TEST(PortableMath, AgreesWithTheCLibrary) {
    // The arguments touch zero, tiny values, the quarter turns and both sides of them, negative
    // angles and many turns, since errors in a reduction to quadrants show up at such borders.
    for (double x : {0.0, 1e-300, 1e-8, 0.5, M_PI / 4, M_PI / 2, 1.0, 2.0, 3.0, M_PI, 4.0, 5.5, 6.28,
                     two_pi, -0.1, -3.0, -6.2, 10.0, 123.456, -9999.5, 1e6}) {
        const SinCos value = sin_cos(x);
        // Beyond 2 pi the reduction is by the double two_pi, not 2 pi.
        const double r = std::fmod(x, two_pi);
        // An absolute bound of little more than one unit in the last place of 1.0; near a zero of
        // the sine it says nothing about relative accuracy.
        EXPECT_NEAR(value.sin, std::sin(r), 3e-16) << x;
        EXPECT_NEAR(value.cos, std::cos(r), 3e-16) << x;
    }
    // Compared as a ratio because the amplitudes run from 1e-10 at -200 dB to 1e10 at 200 dB,
    // where no single absolute tolerance would fit.
    for (double decibels : {-200.0, -100.0, -60.0, -20.0, -6.0, -1.0, -0.01, 0.0, 0.5, 3.0, 20.0, 200.0}) {
        const double expected = std::pow(10.0, decibels / 20);
        EXPECT_NEAR(amplitude_of_db(decibels) / expected, 1.0, 1e-14) << decibels;
    }
    // Exactly 1, not merely close, so that a tone at 0 dB keeps its amplitude bit for bit.
    EXPECT_EQ(amplitude_of_db(0), 1.0);
}

TEST(BinCentre, ExactCentresOnly) {
    struct Case {
        double frequency;
        double rate;
        uint64_t points;
        uint64_t bin;
        double centre;
        bool exact;
    };
    // A centre is bin * rate / points: 1000 / 2.9296875 = 341.33, so bin 341 at 999.0234375 Hz.
    // The result is held within the bins a tone can use, which is why 0 Hz gives bin 1 and 24000
    // Hz gives 8191 rather than 8192.
    const Case cases[] = {
        {999.0234375, 48000, 16384, 341, 999.0234375, true},
        {1000, 48000, 16384, 341, 999.0234375, false},
        {2.9296875, 48000, 16384, 1, 2.9296875, true},
        {0, 48000, 16384, 1, 2.9296875, false},
        {23997.0703125, 48000, 16384, 8191, 23997.0703125, true},
        {24000, 48000, 16384, 8191, 23997.0703125, false},
        // 1/3 of the bin width is no double: only the nearest double is the centre.
        {44100.0 / 16777216 * 3, 44100, 16777216, 3, 0.0078856945037841797, true},
        {0.0078856945037841806, 44100, 16777216, 3, 0.0078856945037841797, false},
    };
    for (const Case& c : cases) {
        const BinCentre found = nearest_bin_centre(c.frequency, c.rate, c.points);
        EXPECT_EQ(found.bin, c.bin) << c.frequency;
        // Compared without tolerance, since exact is decided on the double itself: the last two
        // rows differ only in the final digits of the frequency and fall on opposite sides.
        EXPECT_EQ(found.centre, c.centre) << c.frequency;
        EXPECT_EQ(found.exact, c.exact) << c.frequency;
    }
}

// ------------------------------------------------------- the small files

TEST(SignalFiles, ReadersTakeTheirFormsAndNameTheLine) {
    // These bins stand for the signal the phases are meant for: row by row the file must name F1
    // with bin 7, then F2 with bin 9. A CSV saved for other tones is so refused instead of being
    // applied.
    const std::vector<uint32_t> bins{7, 9};
    struct PhasesCase {
        std::string text;
        std::string error;
    };
    // Number forms that a lenient parser would let through are refused: nan, an overflow such as
    // 1e999, and a doubled sign. A frequency must be a finite number, but it is not compared with
    // the bin.
    const PhasesCase phase_cases[] = {
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5,1.5\nF2,9,26.3,-0.25\n", ""},
        {"tone,bin,frequency_hz,phase_rad\r\nF1, 7 ,20.5,+1.5\r\n\r\nF2,9,26.3,1e-3", ""},
        {"", "line 1: not the header tone,bin,frequency_hz,phase_rad"},
        {"tone,bin,phase\nF1,7,1\n", "line 1: not the header tone,bin,frequency_hz,phase_rad"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5\n", "line 2: 3 fields, not the 4 of tone,bin,frequency_hz,phase_rad"},
        {"tone,bin,frequency_hz,phase_rad\nF2,9,26.3,1\n", "line 2: the row of F1 expected, not of 'F2'"},
        {"tone,bin,frequency_hz,phase_rad\nF1,8,20.5,1\n", "line 2: bin 8 is not the bin of F1, 7"},
        {"tone,bin,frequency_hz,phase_rad\nF1,-7,20.5,1\n", "line 2: the bin '-7' is not a whole number"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,x,1\n", "line 2: the frequency 'x' is not a finite number"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5,nan\n", "line 2: the phase 'nan' is not a finite number"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5,1e999\n", "line 2: the phase '1e999' is not a finite number"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5,+-1\n", "line 2: the phase '+-1' is not a finite number"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5,1\n", "holds 1 phases for 2 tones"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,1,1\nF2,9,1,1\nF3,11,1,1\n", "line 4: more rows than the 2 tones"},
    };
    for (const PhasesCase& c : phase_cases) {
        const PhasesRead read = read_phases_csv(c.text, bins);
        EXPECT_EQ(read.error, c.error) << visible(c.text);
        EXPECT_EQ(read.phases.size(), c.error.empty() ? 2u : 0u) << visible(c.text);
    }

    struct LevelsCase {
        std::string text;
        std::vector<double> levels;
        std::string error;
    };
    // A name, where given, must be that of the tone whose turn it is, so levels cannot be
    // reordered by naming them. The value may carry no unit, and beyond 200 dB either way it is
    // refused.
    const LevelsCase level_cases[] = {
        {"0\n-6\n-3.5\n", {0, -6, -3.5}, ""},
        {"# levels\n\n  +3\t\nF2, -6\r\nF3,1e1", {3, -6, 10}, ""},
        {"0\n-6\n", {}, "holds 2 levels for 3 tones"},
        {"0\n-6\n1\n2\n", {}, "line 4: more levels than the 3 tones"},
        {"0\nx\n1\n", {}, "line 2: 'x' is not a level in dB"},
        {"0\n-6 dB\n1\n", {}, "line 2: '-6 dB' is not a level in dB"},
        {"0\n1\n-201\n", {}, "line 3: the level -201 dB lies beyond +-200 dB"},
        {"0\nF3,1\n1\n", {}, "line 2: the level of F2 expected, not of 'F3'"},
        {"0\nF2,1,2\n1\n", {}, "line 2: a level, or a tone's name and a level, not 3 fields"},
        {"0\ninf\n1\n", {}, "line 2: 'inf' is not a level in dB"},
    };
    for (const LevelsCase& c : level_cases) {
        const LevelsRead read = read_levels(c.text, 3);
        EXPECT_EQ(read.error, c.error) << visible(c.text);
        // Plain equality is enough, as values like -3.5 and 10 are exact in binary.
        EXPECT_EQ(read.levels_db, c.levels) << visible(c.text);
    }
}

// Each phase written reads back as the same double.
TEST(SignalFiles, PhasesCsvRoundTripsEveryBit) {
    const std::vector<uint32_t> bins = log_bins(31, 65536);
    std::vector<double> frequencies;
    // The factor 48000 / 65536 = 0.732421875 is exact in binary, so each frequency is the exact
    // centre of its bin and prints as a short decimal.
    for (uint32_t bin : bins) frequencies.push_back(bin * (48000.0 / 65536));
    std::vector<double> phases = random_phases(31, 99);
    phases[0] = 0;
    phases[1] = std::nextafter(two_pi, 0);
    phases[2] = 5e-324;
    const std::string text = phases_csv(bins, frequencies, phases);
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "tone,bin,frequency_hz,phase_rad\nF1,27,19.775390625,0\n");
    const PhasesRead read = read_phases_csv(text, bins);
    // Asserted first, since after a failed read the phases would be empty and their comparison
    // would only hide the message.
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.phases, phases);
}

// --------------------------------------------------------- the command

TEST(SignalCommand, BadInputGivesStatus2AndWritesNothing) {
    // One refused run: err is the first line expected on stderr, without the program's name in
    // front, and name only labels a failure.
    struct Case {
        const char* name;
        std::string daf;                  // t.daf, if any
        std::vector<std::string> words;
        std::string err;
        std::string other = "";           // another input, "name=bytes"
    };
    const std::string pair = "Pair\n3000\n6000\n";
    // Complete but for the row of F2: one case uses it as it stands for a file that is too short,
    // another appends a row with the wrong bin. 3000 Hz is bin 1024 of 16384.
    const std::string csv = "p.csv=tone,bin,frequency_hz,phase_rad\nF1,1024,3000,0\n";
    // The values are chosen so that just one thing is wrong. 2756.28125 Hz is exactly bin 1024 at
    // 44100.5 Hz, leaving only the rate to refuse; 100000 periods of 16384 four-byte samples are
    // 6.55e9 bytes, over 4 GiB; two fades of 200 ms need 19200 samples and one period has 16384.
    const Case cases[] = {
        {"a tone off its bin centre", "T\n3000\n1000\n", {"t.daf", "-o", "t.wav"},
         "t.daf: line 3: F2 at 1000 Hz is not on a bin centre; the nearest is 999.0234375 Hz, bin 341"},
        {"no tones", "Empty\n", {"t.daf", "-o", "t.wav"}, "t.daf: holds no tones"},
        {"a tone beyond the last bin", "T\n23950\n", {"t.daf", "-o", "t.wav", "--points", "256"},
         "t.daf: line 2: F1 at 23950 Hz lies beyond the last bin, 127 at 23812.5 Hz"},
        {"a tone at 0 Hz", "T\n0\n", {"t.daf", "-o", "t.wav"},
         "t.daf: line 2: F1 at 0 Hz lies below the first bin, 1 at 2.9296875 Hz"},
        {"a tone that is no number", "T\n1e999\n", {"t.daf", "-o", "t.wav"},
         "t.daf: line 2: F1 is not a finite frequency (inf Hz)"},
        {"two tones on one bin", "T\n3000\n6000\n3000\n", {"t.daf", "-o", "t.wav"},
         "t.daf: line 4: F3 shares bin 1024 with F1"},
        {"a level above 0 dBFS", pair, {"t.daf", "-o", "t.wav", "--level", "0.5"},
         "--level: 0.50 dBFS lies above full scale"},
        {"no whole period", pair, {"t.daf", "-o", "t.wav", "--periods", "0"},
         "--periods: 0 periods hold no whole period"},
        {"no time", pair, {"t.daf", "-o", "t.wav", "--seconds", "0"}, "--seconds: 0 s holds no whole period"},
        {"both lengths", pair, {"t.daf", "-o", "t.wav", "--seconds", "1", "--periods", "2"},
         "--seconds excludes --periods"},
        {"an unknown ending", pair, {"t.daf", "-o", "t.mp3"},
         "t.mp3: ends in none of .wav, .flac, .aif and .aiff"},
        {"no ending", pair, {"t.daf", "-o", "t"}, "t: ends in none of .wav, .flac, .aif and .aiff"},
        {"an unknown bit depth", pair, {"t.daf", "-o", "t.wav", "--bits", "20"},
         "--bits: 20 not in {16,24,32f}"},
        {"float in FLAC", pair, {"t.daf", "-o", "t.flac", "--bits", "32f"},
         "t.flac: FLAC holds 16- or 24-bit samples, not 32-bit float"},
        {"a rate that no header holds", "T\n2756.28125\n", {"t.daf", "-o", "t.wav", "--rate", "44100.5"},
         "t.wav: a sound file's rate is a whole number of Hz from 1 to 2147483647"},
        {"a length beyond WAV", pair, {"t.daf", "-o", "t.wav", "--periods", "100000", "--bits", "32f"},
         "t.wav: too long for a WAV or AIFF file, which holds at most 4 GiB of samples"},
        {"fades longer than the file", pair, {"t.daf", "-o", "t.wav", "--periods", "1", "--fade", "200"},
         "t.wav: the fades of both ends are longer than the file"},
        {"an output that cannot be written", pair, {"t.daf", "-o", "missing/t.wav"},
         "missing/t.wav: cannot write: No such file or directory"},
        {"a plot that cannot be written", pair, {"t.daf", "-o", "t.wav", "--plot", "missing/t.svg"},
         "missing/t.svg: cannot write: No such file or directory"},
        {"too few levels", pair, {"t.daf", "-o", "t.wav", "--amplitudes", "a.txt"},
         "a.txt: holds 1 levels for 2 tones", "a.txt=0\n"},
        {"a level that is no number", pair, {"t.daf", "-o", "t.wav", "--amplitudes", "a.txt"},
         "a.txt: line 2: 'loud' is not a level in dB", "a.txt=0\nloud\n"},
        {"a missing levels file", pair, {"t.daf", "-o", "t.wav", "--amplitudes", "none.txt"},
         "none.txt: cannot open: No such file or directory"},
        {"phases of other bins", pair, {"t.daf", "-o", "t.wav", "--phases-in", "p.csv"},
         "p.csv: line 3: bin 2047 is not the bin of F2, 2048", csv + "F2,2047,5997,0\n"},
        {"phases for fewer tones", pair, {"t.daf", "-o", "t.wav", "--phases-in", "p.csv"},
         "p.csv: holds 1 phases for 2 tones", csv},
        {"phases and a method", pair, {"t.daf", "-o", "t.wav", "--phases-in", "p.csv", "--phases", "zero"},
         "--phases excludes --phases-in", csv},
        {"points not a power of two", pair, {"t.daf", "-o", "t.wav", "--points", "1000"},
         "--points: must be a power of two from 256 to 16777216, not 1000"},
        {"a missing input", "", {"missing.daf", "-o", "t.wav"},
         "missing.daf: cannot open: No such file or directory"},
    };
    for (const Case& c : cases) {
        TempDir folder;
        size_t inputs = 0;
        if (!c.daf.empty()) {
            write_file(folder.file("t.daf"), c.daf);
            ++inputs;
        }
        if (!c.other.empty()) {
            // Split at the first equals sign, so the contents themselves may hold further ones.
            const size_t equals = c.other.find('=');
            write_file(folder.file(c.other.substr(0, equals)), c.other.substr(equals + 1));
            ++inputs;
        }
        const RunResult run = signal_run(folder.path(), c.words);
        EXPECT_EQ(run.status, 2) << c.name;
        // Only the first line is compared, as more text may follow it. Without a newline find
        // gives npos and the whole of stderr is taken.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "tonebins-plan: " + c.err) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        // The inputs alone may remain. For the plot that cannot be written this means that no
        // t.wav is left either, although its own path was good.
        EXPECT_EQ(files_in(folder.path()), inputs) << c.name;
    }
}

// The summary of a run with zero phases, whose figures are known: three
// equal tones peak together at 3 / sqrt(1.5), 7.78 dB above their RMS.
TEST(SignalCommand, SummarySaysWhatWasWritten) {
    TempDir folder;
    write_file(folder.file("t.daf"), "Three tones\n3000\n6000\n12000\n");
    // With --level left out the peak stands at the default of -1 dBFS, and the RMS follows as -1 -
    // 7.78 = -8.78 dBFS. One second is rounded up to 3 periods, 49152 / 48000 = 1.024 s.
    const RunResult text = signal_run(folder.path(), {"t.daf", "-o", "t.flac", "--phases", "zero",
                                                      "--bits", "16", "--seconds", "1", "--channels", "2"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out,
              "Three tones\n"
              "3 tones on bins of a 16384-point FFT at 48000 Hz\n"
              "period 16384 samples, 0.341333333 s; 3 periods, 1.024 s, 2 channels\n"
              "phases zero\n"
              "crest factor 2.4495 (7.78 dB) at the samples, 2.4495 (7.78 dB) at the true peak\n"
              "peak -1.00 dBFS, true peak -1.00 dBFS, RMS -8.78 dBFS\n"
              "wrote t.flac: FLAC, 16-bit, TPDF dither\n");

    // Length, level and phase method are left to their defaults here, so the figures below pin
    // them: 30 periods, -1 dBFS and a search. Float samples are written without dither.
    const RunResult json = signal_run(folder.path(), {"t.daf", "-o", "t.aiff", "--effort", "1",
                                                      "--format", "json", "--bits", "32f"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json summary = nlohmann::json::parse(json.out);
    EXPECT_EQ(summary["schema_version"], 1);
    EXPECT_EQ(summary["tones"], 3);
    EXPECT_EQ(summary["period_samples"], 16384);
    EXPECT_EQ(summary["periods"], 30);
    EXPECT_DOUBLE_EQ(summary["duration_seconds"].get<double>(), 30 * 16384 / 48000.0);
    EXPECT_EQ(summary["phases_method"], "optimized");
    EXPECT_EQ(summary["optimizer_starts"], 1);
    EXPECT_EQ(summary["container"], "AIFF");
    EXPECT_EQ(summary["dither"], "none");
    EXPECT_DOUBLE_EQ(summary["peak_dbfs"].get<double>(), -1);
    const double crest = summary["crest_factor"].get<double>();
    EXPECT_DOUBLE_EQ(summary["crest_factor_db"].get<double>(), db(crest));
    // 2.4495 / 1.2 = 2.041, so the search has to gain at least 1.58 dB over zero phases even with
    // a single start.
    EXPECT_LT(crest, 2.4495 / 1.2);  // well below zero phases
    EXPECT_NEAR(summary["rms_dbfs"].get<double>(), -1 - db(crest), 1e-9);
    // The level is set on the samples, and the curve between them can only reach as high or
    // higher, so no upper bound is expected.
    EXPECT_GE(summary["true_peak_dbfs"].get<double>(), -1);
    // The file holds what the summary says.
    const Sound sound = read_sound(folder.file("t.aiff"));
    // There are no fades and only whole periods, so the mean square over the whole file is that of
    // one period and can be held against the summary.
    double peak = 0, energy = 0;
    for (double v : sound.samples) {
        peak = std::max(peak, std::fabs(v));
        energy += v * v;
    }
    EXPECT_NEAR(db(peak), -1, 0.01);
    EXPECT_NEAR(db(std::sqrt(energy / static_cast<double>(sound.samples.size()))),
                summary["rms_dbfs"].get<double>(), 0.01);
}

// A peak between the samples above full scale: a warning, and status 0.
TEST(SignalCommand, WarnsOfATruePeakAboveFullScale) {
    TempDir folder;
    write_file(folder.file("t.daf"), "Quarter rate\n12000\n");
    // The CSV fixes the phase at pi / 4, the worst case at a quarter of the rate: the samples
    // reach only 0.7071 of the true peak, which then lies 3.01 dB higher, at -1 + 3.01 = 2.01
    // dBFS.
    write_file(folder.file("p.csv"), "tone,bin,frequency_hz,phase_rad\nF1,4096,12000,0.7853981633974483\n");
    const RunResult run = signal_run(folder.path(), {"t.daf", "-o", "t.wav", "--phases-in", "p.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("peak -1.00 dBFS, true peak 2.01 dBFS"), std::string::npos) << run.out;
    // The whole of stderr is compared, so the warning must come once and alone.
    EXPECT_EQ(run.err,
              "tonebins-plan: warning: the true peak lies at 2.01 dBFS, above full scale, where a "
              "converter may clip\n");
}

// The picture of one period: well-formed, the same bytes for the same data.
TEST(SignalCommand, PlotsOnePeriod) {
    TempDir folder;
    write_file(folder.file("t.daf"), daf_of_bins(log_bins(10, 16384)));
    // Both runs write the same t.wav, so the second also shows that an existing output is replaced
    // without complaint.
    for (const char* name : {"a.svg", "b.svg"}) {
        const RunResult run = signal_run(folder.path(), {"t.daf", "-o", "t.wav", "--phases", "schroeder",
                                                         "--periods", "1", "--plot", name});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string svg = read_file(folder.file("a.svg"));
    EXPECT_TRUE(svg == read_file(folder.file("b.svg")));
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test of the prefix.
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    EXPECT_NE(svg.find(">peak -1.00 dBFS</text>"), std::string::npos);
    EXPECT_NE(svg.find(">Test tones</text>"), std::string::npos);
    // Needs xmllint on the path: where it is absent the shell returns a non-zero status and the
    // check fails, just as for a malformed picture. The quotes keep a folder name with blanks in
    // one piece.
    const std::string command = "xmllint --noout '" + folder.file("a.svg") + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
