// The test signal made in one call: which tones it takes, what it refuses
// and what it says of the period it made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "audio/crest_factor.h"
#include "audio/test_signal.h"
#include "audio_test_support.h"
#include "signal_test_support.h"

namespace {

TEST(BinCentre, ExactCentresOnly) {
    struct Case {
        double frequency;
        double rate;
        uint64_t points;
        uint64_t bin;
        double centre;
        bool exact;
    };
    // The bins are 48000 / 16384 = 2.9296875 Hz wide, so 1000 Hz lies at 341.33 and goes to bin
    // 341, whose centre is 999.0234375 Hz. 0 Hz and 24000 Hz would round to bins 0 and 8192, but
    // the result has to stay within 1 and points / 2 - 1 = 8191. The last row lies one double
    // above the centre of bin 3 and must not count as exact.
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
        // The comparison is for equality, without a tolerance, so a centre wrong in its last bit
        // fails.
        EXPECT_EQ(found.centre, c.centre) << c.frequency;
        EXPECT_EQ(found.exact, c.exact) << c.frequency;
    }
}

// A request the library cannot make comes back as a value naming what is
// wrong, before any phase is sought and with no file made.
TEST(TestSignal, RefusesEachValueByItsField) {
    TempDir folder;
    struct Case {
        const char* name;
        // Spoils one aspect of a request that is otherwise complete, so the problem reported can
        // be tied to that change.
        std::function<void(SignalRequest&)> change;
        SignalField field;
        // The whole message, not a part of it: a change of wording in the library has to be
        // followed here.
        std::string text;
    };
    const std::string wav = folder.file("t.wav");
    // The messages count tones from 1, so a fault at index 1 is told of F2. With 1024 points the
    // usable bins end at 1024 / 2 - 1 = 511, which puts 512 just outside. The file is one period
    // of 1024 samples; at 48 kHz two fades of 20 ms would need 1920, more than it holds.
    const Case cases[] = {
        {"no rate", [](SignalRequest& r) { r.rate = 0; }, SignalField::rate, "must be a finite number above 0"},
        {"points not a power of two", [](SignalRequest& r) { r.points = 1000; }, SignalField::points,
         "must be a power of two from 256 to 16777216"},
        {"no tones", [](SignalRequest& r) { r.bins.clear(); }, SignalField::tones, "holds no tones"},
        {"the DC bin", [](SignalRequest& r) { r.bins[1] = 0; }, SignalField::tones,
         "F2's bin 0 lies outside 1 to 511"},
        {"the Nyquist bin", [](SignalRequest& r) { r.bins[0] = 512; }, SignalField::tones,
         "F1's bin 512 lies outside 1 to 511"},
        {"two tones on one bin", [](SignalRequest& r) { r.bins[2] = r.bins[0]; }, SignalField::tones,
         "F3 shares bin 10 with F1"},
        {"too few amplitudes", [](SignalRequest& r) { r.amplitudes = {1, 1}; }, SignalField::amplitudes,
         "holds 2 values for 3 tones"},
        {"a silent tone", [](SignalRequest& r) { r.amplitudes = {1, 0, 1}; }, SignalField::amplitudes,
         "the value of F2 must be a finite number above 0"},
        {"given phases, too many", [](SignalRequest& r) { r.method = PhaseMethod::given; r.phases = {0, 0, 0, 0}; },
         SignalField::phases, "holds 4 values for 3 tones"},
        {"a phase that is no number",
         [](SignalRequest& r) { r.method = PhaseMethod::given; r.phases = {0, NAN, 0}; }, SignalField::phases,
         "the value of F2 must be a finite number"},
        {"no starts", [](SignalRequest& r) { r.effort = 0; }, SignalField::effort,
         "must be a whole number from 1 to 4294967296"},
        {"no time", [](SignalRequest& r) { r.time_limit = 0.0; }, SignalField::time_limit,
         "must be a finite number above 0"},
        {"above full scale", [](SignalRequest& r) { r.level_dbfs = 0.5; }, SignalField::level,
         "0.50 dBFS lies above full scale"},
        {"below the floor", [](SignalRequest& r) { r.level_dbfs = -200.5; }, SignalField::level, "below -200 dBFS"},
        {"an unknown ending", [](SignalRequest& r) { r.file->name = "t.mp3"; }, SignalField::file,
         "t.mp3: ends in none of .wav, .flac, .aif and .aiff"},
        {"no whole period", [](SignalRequest& r) { r.file->periods = 0; }, SignalField::periods,
         "0 periods hold no whole period"},
        {"no time to fill", [](SignalRequest& r) { r.file->periods.reset(); r.file->seconds = -1.0; }, SignalField::seconds,
         "-1 s holds no whole period"},
        {"a fade of no length", [](SignalRequest& r) { r.file->fade_ms = -1; }, SignalField::fade,
         "a finite number of ms from 0"},
        {"fades longer than the file", [](SignalRequest& r) { r.file->fade_ms = 20; }, SignalField::file,
         wav + ": the fades of both ends are longer than the file"},
        {"float in FLAC",
         [&](SignalRequest& r) { r.file->name = folder.file("t.flac"); r.file->encoding = SampleEncoding::float32; },
         SignalField::file, folder.file("t.flac") + ": FLAC holds 16- or 24-bit samples, not 32-bit float"},
        {"a plot in no folder", [&](SignalRequest& r) { r.outputs = {folder.file("none/p.svg")}; },
         SignalField::file, folder.file("none/p.svg") + ": cannot write: No such file or directory"},
    };
    // Each row starts from a fresh request, so no change carries over to the next.
    for (const Case& c : cases) {
        SignalRequest request;
        request.points = 1024;
        request.bins = {10, 20, 40};
        // The file request must exist before the change runs, because several rows write through
        // r.file.
        request.file = SignalFileRequest{};
        request.file->name = wav;
        // A length in periods is the default of the rows; the row that tests seconds resets it
        // first, leaving seconds as the only length given.
        request.file->periods = 1;
        c.change(request);
        const TestSignal made = make_test_signal(request);
        // Fatal, since the next lines read through the optional. The first row that is wrongly
        // accepted therefore ends the test, and later rows do not run.
        ASSERT_TRUE(made.problem.has_value()) << c.name;
        EXPECT_EQ(made.problem->field, c.field) << c.name;
        EXPECT_EQ(made.problem->text, c.text) << c.name;
        EXPECT_TRUE(made.samples.empty()) << c.name;
        // The folder is shared by the rows, so a file left behind by one would fail the later ones
        // too; the first failing name is the one to look at.
        EXPECT_EQ(files_in(folder.path()), 0u) << c.name;
    }
}

// The period holds each tone at the level and in the phase the result
// gives, as a DFT summed directly finds them; its sample peak is the level
// asked for, and the figures of the summary are the samples' own.
TEST(TestSignal, ThePeriodHoldsWhatTheResultSays) {
    SignalRequest request;
    request.rate = 44100;
    request.points = 4096;
    request.bins = {3, 50, 400, 1500};
    // Each amplitude is half the one before, which sets the relative levels about 6.02 dB apart:
    // 0, -6.02, -12.04 and -18.06.
    request.amplitudes = {1, 0.5, 0.25, 0.125};
    request.method = PhaseMethod::given;
    // 6 lies beyond pi on purpose of the check below: an angle computed from a DFT comes back as 6
    // - 2 pi, about -0.283.
    request.phases = {0.5, -2, 3, 6};
    request.level_dbfs = -6;
    const TestSignal made = make_test_signal(request);
    // The message is evaluated only when the assertion fails, which is when problem holds a value.
    ASSERT_FALSE(made.problem.has_value()) << made.problem->text;
    ASSERT_EQ(made.samples.size(), 4096u);
    double peak = 0;
    // Summed in long double to keep the rounding of 4096 additions well below the tolerance of
    // 1e-9.
    long double energy = 0;
    for (double x : made.samples) {
        peak = std::max(peak, std::fabs(x));
        energy += static_cast<long double>(x) * x;
    }
    // The peak measured from the samples carries rounding and gets a tolerance, whereas the
    // reported figure must equal the requested -6 exactly.
    EXPECT_NEAR(20 * std::log10(peak), -6, 1e-12);
    EXPECT_EQ(made.peak_dbfs, -6);
    const double rms = std::sqrt(static_cast<double>(energy / 4096));
    EXPECT_NEAR(made.rms_dbfs, 20 * std::log10(rms), 1e-9);
    // The crest factor is compared as a plain ratio of peak to RMS, not in dB.
    EXPECT_NEAR(made.crest_factor, peak / rms, 1e-9);
    EXPECT_GE(made.true_peak_dbfs, made.peak_dbfs);
    for (size_t k = 0; k < request.bins.size(); ++k) {
        EXPECT_EQ(made.frequencies[k], request.bins[k] * 44100.0 / 4096) << k;
        // levels_db is relative to an amplitude of 1, while levels_dbfs below is the absolute
        // level found in the scaled samples.
        EXPECT_NEAR(made.levels_db[k], 20 * std::log10(request.amplitudes[k]), 1e-12) << k;
        EXPECT_NEAR(made.levels_dbfs[k], static_cast<double>(direct_level_dbfs(made.samples, request.bins[k])), 1e-9)
            << k;
        const std::complex<long double> bin = direct_dft(made.samples, request.bins[k]);
        // The remainder folds the difference into -pi to pi, so phases a whole turn apart agree:
        // -0.283 - 6 is about -2 pi and folds to 0.
        EXPECT_NEAR(std::remainder(static_cast<double>(std::arg(bin)) - request.phases[k], 2 * M_PI), 0, 1e-9) << k;
    }
    // Given phases are returned as they came, so 6 stays 6 and is not folded.
    EXPECT_EQ(made.phases, request.phases);
    EXPECT_FALSE(made.search.has_value());
}

}  // namespace
