// tonebins-plan analyze on recordings as they come, through the built
// program: what its JSON and text say of the test, the clock and the
// checks; the options that bound the test (--skip, --end, --periods) and
// --clock as-recorded; the refusals with status 3; the warning of a
// clipped recording; and the same bytes on any number of threads.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio_test_support.h"
#include "test_support.h"

namespace {

constexpr size_t points = 16384;
constexpr double rate = 48000;

// The device of recording_conditions_test, its plan as a file.
TestDevice device() {
    TestDevice d;
    d.tones = {{211, 0.2L, 0.3L}, {887, 0.15L, -1.1L}, {1999, 0.1L, 2.0L}};
    d.a2 = 0.01L;
    d.a3 = 0.02L;
    d.noise = 1e-6L;
    d.seed = 11;
    return d;
}

std::string plan_text() {
    std::string text =
        "Three tones [tonebins-plan: rate=48000 points=16384 guard=0 start=2 harmonics=3 odd-harmonics=0 im=3 "
        "mixing=all three-tone=no fold=yes odd-bins=no]\n";
    for (const TestTone& tone : device().tones) {
        char line[64];
        std::snprintf(line, sizeof line, "%.17g\n", static_cast<double>(tone.bin) * rate / points);
        text += line;
    }
    return text;
}

class AnalyzeCommand : public ::testing::Test {
protected:
    void SetUp() override { write_file(folder.file("plan.daf"), plan_text()); }
    void take(const Take& t, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT, const TestDevice& d = device()) {
        write_sound(folder.file("take.wav"), format, static_cast<int>(t.rate), {take_samples(d, points, rate, t)});
    }
    // The program's run; threads, when given, is its TONEBINS_THREADS.
    RunResult analyze(const std::vector<std::string>& options, const char* threads = nullptr) {
        std::vector<std::string> words{"analyze"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back("take.wav");
        words.push_back("plan");
        if (threads != nullptr) setenv("TONEBINS_THREADS", threads, 1);
        const RunResult run = run_plan(folder.path(), words);
        if (threads != nullptr) unsetenv("TONEBINS_THREADS");
        return run;
    }
    TempDir folder;
};

TEST_F(AnalyzeCommand, TheJsonSaysWhereTheTestLiesItsClockAndItsChecks) {
    Take t;
    t.lead_s = 1.5;
    t.tail_s = 0.5;
    t.clock_ppm = 50;
    take(t);
    const RunResult run = analyze({"--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const nlohmann::json r = nlohmann::json::parse(run.out);
    EXPECT_EQ(r["schema_version"], 2);
    const nlohmann::json& test = r["test"];
    EXPECT_GE(test["start_s"].get<double>(), 1.5);
    EXPECT_LT(test["start_s"].get<double>(), 1.6);
    EXPECT_EQ(test["periods"], r["periods"]);
    EXPECT_GE(test["periods"].get<int>(), 18);
    ASSERT_GE(test["dropped"].size(), 2u);
    // The silence first, the skip of one period falling inside it; then the
    // signal's first moments, within the resampler's reach.
    EXPECT_EQ(test["dropped"][0]["start_s"], 0.0);
    EXPECT_EQ(test["dropped"][0]["reason"], "lead-in: silence");
    EXPECT_NEAR(test["dropped"][0]["end_s"].get<double>(), 1.5, 0.001);
    EXPECT_EQ(test["dropped"][1]["reason"], "lead-in: the signal's first moments, which the resampler spreads");
    EXPECT_EQ(test["dropped"].back()["reason"], "tail: silence");
    EXPECT_NEAR(r["clock"]["ratio_ppm"].get<double>(), 50, 0.01);
    EXPECT_EQ(r["clock"]["corrected"], true);
    EXPECT_EQ(r["clock"]["recording_rate_hz"], 48000.0);
    EXPECT_NEAR(r["checks"]["peak_dbfs"].get<double>(), 20 * std::log10(0.5), 1.5);
    EXPECT_EQ(r["checks"]["clipped_samples"], 0);
    EXPECT_GT(r["checks"]["tone_power_share"].get<double>(), 0.99);
    // White noise of 1e-6 a sample: 4 s^2 / (N P) a bin.
    const double floor = 10 * std::log10(4e-12 / (points * r["periods"].get<double>()));
    EXPECT_NEAR(r["noise"]["floor_dbfs"].get<double>(), floor, 1);
    EXPECT_EQ(r["free_bins_hold"], "noise");
    EXPECT_LT(r["residual"]["significant_bins"].get<double>(),
              r["residual"]["expected_false_alarms"].get<double>() + 5);
    EXPECT_TRUE(r["noise"].contains("per_period_floor_dbfs"));
    EXPECT_TRUE(r["noise"].contains("band_dbfs"));
    EXPECT_TRUE(r.contains("snr_db"));
    // The text says the same in a line each.
    const RunResult text = analyze({});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\ntest: " + std::to_string(r["periods"].get<int>()) + " periods from 1.5"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\nclock: +50.00"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("resampled onto the plan's clock"), std::string::npos);
    EXPECT_NE(text.out.find("; the free bins hold noise\n"), std::string::npos) << text.out;
}

// --skip and --end bound the test, --periods the periods laid; --clock
// as-recorded leaves the clock as it is, with its leak.
TEST_F(AnalyzeCommand, OptionsBoundTheTestAndLeaveTheClock) {
    Take t;
    t.clock_ppm = 20;
    t.tail_s = 0.5;
    take(t);
    const double period = points / rate;
    struct Case {
        std::vector<std::string> options;
        double start_min, start_max, end_max;
        int periods_max;
    } cases[] = {
        {{"--skip", "2"}, 2, 2.01, 20 * period, 14},
        {{"--end", "3"}, period, period + 0.01, 3, 8},
        {{"--periods", "4"}, period, period + 0.01, 5 * period + 0.01, 4},
        {{"--skip", "1", "--end", "4", "--periods", "3"}, 1, 1.01, 1 + 3 * period + 0.01, 3},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"--format", "json"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const RunResult run = analyze(words);
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json r = nlohmann::json::parse(run.out);
        EXPECT_GE(r["test"]["start_s"].get<double>(), c.start_min) << c.options[0];
        EXPECT_LE(r["test"]["start_s"].get<double>(), c.start_max) << c.options[0];
        EXPECT_LE(r["test"]["end_s"].get<double>(), c.end_max) << c.options[0];
        EXPECT_LE(r["periods"].get<int>(), c.periods_max) << c.options[0];
        EXPECT_GE(r["periods"].get<int>(), c.periods_max - 2) << c.options[0];
    }
    const RunResult followed = analyze({"--format", "json"});
    const RunResult left = analyze({"--format", "json", "--clock", "as-recorded"});
    ASSERT_EQ(left.status, 0) << left.err;
    const nlohmann::json f = nlohmann::json::parse(followed.out), l = nlohmann::json::parse(left.out);
    EXPECT_EQ(l["clock"]["corrected"], false);
    EXPECT_NEAR(l["clock"]["ratio_ppm"].get<double>(), 20, 0.01);  // measured all the same
    // 20 ppm at bin 1999: 0.04 bin off in every period; the leak lifts the
    // noise floor of the average far above the followed clock's.
    EXPECT_GT(l["noise_floor_dbfs"].get<double>(), f["noise_floor_dbfs"].get<double>() + 20);
    EXPECT_EQ(analyze({"--clock", "drift"}).status, 2);
}

// Refused with status 3, nothing on standard output, the reason on
// standard error; a recording at another rate is resampled, with a note.
TEST_F(AnalyzeCommand, RefusalsEndWithStatusThreeAndOtherRatesWithANote) {
    write_sound(folder.file("take.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000,
                {std::vector<long double>(10 * points, 0.0L)});
    RunResult run = analyze({});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tonebins-plan: take.wav: no signal: the recording is silent (every sample is 0, its peak -inf dBFS)\n");

    Take t;
    t.rate = 44100;
    take(t);
    run = analyze({"--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "tonebins-plan: note: take.wav: recorded at 44100 Hz: resampled to the plan's 48000 Hz\n");
    const nlohmann::json r = nlohmann::json::parse(run.out);
    EXPECT_EQ(r["clock"]["recording_rate_hz"], 44100.0);
    EXPECT_EQ(r["clock"]["corrected"], true);
    EXPECT_EQ(r["notes"].size(), 1u);
}

TEST_F(AnalyzeCommand, AClippedRecordingIsWarnedOf) {
    TestDevice d = device();
    d.tones = {{211, 0.7L, 0.3L}, {887, 0.5L, -1.1L}, {1999, 0.1L, 2.0L}};
    d.clip = 1;
    take(Take(), SF_FORMAT_WAV | SF_FORMAT_PCM_24, d);
    const RunResult run = analyze({"--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json r = nlohmann::json::parse(run.out);
    const int64_t clipped = r["checks"]["clipped_samples"].get<int64_t>();
    EXPECT_GT(clipped, 100);
    EXPECT_EQ(run.err, "tonebins-plan: warning: take.wav: " + std::to_string(clipped) +
                           " samples stand at the format's full scale: the recording clipped\n");
}

// The same bytes for any number of threads, on a clock followed (the
// library's test, noise_apart_test, holds the plan's clock too).
TEST_F(AnalyzeCommand, TheSameBytesOnAnyNumberOfThreads) {
    {
        Take t;
        t.clock_ppm = -3;
        t.periods = 70;
        t.tail_s = 0.2;
        take(t);
        const RunResult one = analyze({"--format", "json"}, "1");
        const RunResult two = analyze({"--format", "json"}, "2");
        const RunResult all = analyze({"--format", "json"}, "all");
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(one.out, two.out);
        EXPECT_EQ(one.out, all.out);
    }
}

}  // namespace
