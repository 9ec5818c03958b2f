// The sound files tonebins-plan signal writes, read back with libsndfile
// and taken apart by FFT: the tones alone at their levels and phases, the
// dither, the same bytes for the same inputs, every container, the length
// and the fades.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "audio/portable_math.h"
#include "audio/real_fft.h"
#include "audio/signal_files.h"
#include "plan/tone_files.h"
#include "signal_test_support.h"

namespace {

// A 32-bit float file: the FFT of every whole period holds each tone at
// its level and in its phase, and nothing else; the period repeats bit
// for bit; the peak is the level; both channels are alike.
TEST(SignalFile, FloatPeriodsHoldTheTonesAloneAndRepeat) {
    TempDir folder;
    const std::vector<uint32_t> bins = log_bins(12, 16384);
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
    ASSERT_EQ(sound.info.frames, 4 * 16384);
    ASSERT_EQ(sound.info.channels, 2);
    EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(sound.info.samplerate, 48000);
    const PhasesRead phases = read_phases_csv(read_file(folder.file("p.csv")), bins);
    ASSERT_EQ(phases.error, "");

    double peak = 0;
    for (size_t i = 0; i < sound.samples.size(); ++i) {
        peak = std::max(peak, std::fabs(sound.samples[i]));
        if (i % 2 == 1) {
            ASSERT_EQ(sound.samples[i], sound.samples[i - 1]) << "frame " << i / 2;
        }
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
        const double first = std::abs(spectrum[bins[0]]);
        double weakest = HUGE_VAL;
        for (size_t k = 0; k < bins.size(); ++k) {
            const std::complex<double> tone = spectrum[bins[k]];
            EXPECT_NEAR(db(std::abs(tone) / first), levels[k] - levels[0], 0.001) << "F" << k + 1;
            const double turned = std::remainder(std::arg(tone) - phases.phases[k], two_pi);
            EXPECT_NEAR(turned, 0, 1e-5) << "F" << k + 1;
            weakest = std::min(weakest, std::abs(tone));
        }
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
    const std::vector<uint32_t> bins{64, 192, 448, 1088, 1600};
    for (const Case c : {Case{"tpdf", false}, Case{"none", true}}) {
        TempDir folder;
        write_file(folder.file("t.daf"), daf_of_bins(bins, 4096));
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
            for (size_t b = 0; b < power.size(); ++b) power[b] += std::norm(spectrum[b]) / 16;
        }
        std::vector<double> others;
        for (size_t b = 1; b < power.size(); ++b)
            if (std::find(bins.begin(), bins.end(), b) == bins.end()) others.push_back(power[b]);
        std::vector<double> sorted = others;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                         sorted.end());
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
    auto bytes_of = [&](const std::string& bits, const std::string& seed, const std::string& name) {
        const RunResult run =
            signal_run(folder.path(), {"t.daf", "--points", "1024", "--periods", "3", "--effort", "1",
                                       "--bits", bits, "--seed", seed, "-o", name});
        EXPECT_EQ(run.status, 0) << run.err;
        return read_file(folder.file(name));
    };
    for (const std::string bits : {"16", "24", "32f"}) {
        const std::string first = bytes_of(bits, "1", "a.wav");
        EXPECT_FALSE(first.empty()) << bits;
        EXPECT_TRUE(bytes_of(bits, "1", "b.wav") == first) << bits;
        EXPECT_EQ(first.find("PEAK"), std::string::npos) << bits;
        EXPECT_FALSE(bytes_of(bits, "2", "c.wav") == first) << bits;
    }
}

// WAV, FLAC and AIFF of one signal hold the same samples.
TEST(SignalFile, EveryContainerHoldsTheSameSamples) {
    TempDir folder;
    write_file(folder.file("t.daf"), daf_of_bins(log_bins(5, 1024), 1024));
    for (const char* bits : {"16", "24"}) {
        std::vector<int> wav;
        for (const char* name : {"s.wav", "s.flac", "s.aif", "s.AIFF"}) {
            const RunResult run =
                signal_run(folder.path(), {"t.daf", "-o", name, "--points", "1024", "--periods", "2",
                                           "--bits", bits, "--phases", "schroeder", "--channels", "2"});
            ASSERT_EQ(run.status, 0) << name << ": " << run.err;
            const Sound sound = read_sound(folder.file(name));
            EXPECT_EQ(sound.info.format & SF_FORMAT_SUBMASK,
                      std::string(bits) == "16" ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24)
                << name;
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
    ASSERT_EQ(signal_run(folder.path(), first).status, 0);
    const RunResult again = signal_run(folder.path(), second);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(read_file(folder.file("a.wav")) == read_file(folder.file("b.wav")));
    EXPECT_EQ(read_file(folder.file("a.csv")), read_file(folder.file("b.csv")));
    EXPECT_NE(again.out.find("\nphases file a.csv\n"), std::string::npos) << again.out;
}

// The length in whole periods; the fades at both ends and nothing between.
TEST(SignalFile, LengthAndFades) {
    struct Case {
        std::vector<std::string> words;
        sf_count_t frames;
    };
    const Case cases[] = {
        {{}, 30 * 16384},                      // 10 s is 29.3 periods
        {{"--seconds", "1"}, 3 * 16384},       // 2.93 periods
        {{"--seconds", "0.6826666666666666"}, 2 * 16384},  // 2 periods, just below
        {{"--periods", "2"}, 2 * 16384},
        {{"--points", "256", "--periods", "5"}, 5 * 256},
    };
    for (const Case& c : cases) {
        TempDir folder;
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
        const size_t from_end = std::min(n, f.samples.size() - 1 - n);
        const double gain = from_end >= ramp ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(from_end) / static_cast<double>(ramp));
        ASSERT_NEAR(f.samples[n], p.samples[n] * gain, 1e-7) << "sample " << n;
        if (from_end >= ramp) {
            ASSERT_EQ(f.samples[n], p.samples[n]) << "sample " << n;
        }
    }
    EXPECT_EQ(f.samples.front(), 0.0);
    EXPECT_EQ(f.samples.back(), 0.0);
}

}  // namespace
