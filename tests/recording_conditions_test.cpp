// A recording as it comes: latency before the test and silence after it,
// a start inside a period, a recorder whose clock is not the plan's, a
// gain and a polarity, another rate, a dropout; one at a time and
// together, each read against the plan and held to the figures of the
// same device recorded in step with it.  The recordings are the device's
// output evaluated at the recorder's instants in long double
// (audio_test_support.h's Take), never made by the resampler under test.
// Then the recordings that are no test of the plan, each refused with its
// reason, and the hostile ones: every period glitched, a clock that
// changes halfway.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "audio/plan_analysis.h"
#include "audio_test_support.h"
#include "test_support.h"

namespace {

constexpr size_t points = 16384;
constexpr double plan_rate = 48000;

// Three tones well inside the band of 44.1 kHz with their products to
// order 3 (the highest, 3 F3, at 17.6 kHz): no rate the tests record at
// folds any of them.
TestDevice polynomial_device() {
    TestDevice device;
    device.tones = {{211, 0.2L, 0.3L}, {887, 0.15L, -1.1L}, {1999, 0.1L, 2.0L}};
    device.a2 = 0.01L;
    device.a3 = 0.02L;
    device.noise = 1e-6L;  // -120 dBFS a sample
    device.seed = 11;
    return device;
}

PlanSettings plan_of(const TestDevice&) {
    PlanSettings plan;
    plan.points = points;
    plan.run.sample_rate = plan_rate;
    plan.run.harmonic_order = 3;
    plan.run.im_order = 3;
    plan.mixing = Mixing::all;
    plan.fold = true;
    return plan;
}

std::vector<long double> tones_hz(const TestDevice& device) {
    std::vector<long double> tones;
    for (const TestTone& tone : device.tones)
        tones.push_back(static_cast<long double>(tone.bin) * plan_rate / points);
    return tones;
}

AnalysisReport analyze_file(const std::string& path, const TestDevice& device, int64_t max_periods = 0) {
    AnalyzeRequest request;
    request.plan = plan_of(device);
    request.tones = tones_hz(device);
    request.recording = path;
    if (max_periods > 0) request.max_periods = max_periods;
    return analyze_recorded_test(request);
}

// The take written as a float WAV at its rate, then analysed.
AnalysisReport record(const TempDir& dir, const TestDevice& device, const Take& take, const std::string& name) {
    const std::string path = dir.file(name + ".wav");
    write_sound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, static_cast<int>(take.rate),
                {take_samples(device, points, plan_rate, take)});
    return analyze_file(path, device);
}

std::map<uint32_t, double> orders_of(const ChannelReport& channel) {
    std::map<uint32_t, double> orders;
    for (const OrderLevel& order : channel.orders) orders[order.order] = order.level_db;
    return orders;
}

struct Condition {
    const char* name;  // for the test's name
    Take take;
    double gain_db = 0;  // the tones' levels against the truth's
    bool glitch = false; // a period left out as a glitch
};

Take take_with(void (*change)(Take&)) {
    Take take;
    change(take);
    return take;
}

Condition clock_condition(const char* name, long double ppm) {
    Condition c{name, Take()};
    c.take.clock_ppm = ppm;
    return c;
}

const Condition conditions[] = {
    {"LeadInAndTail", take_with([](Take& k) { k.lead_s = 2; k.tail_s = 1; })},
    {"StartMidPeriod", take_with([](Take& k) { k.start = points / 3 + 0.25L; })},
    {"Minus20dB", take_with([](Take& k) { k.gain = 0.1L; }), -20},
    {"Inverted", take_with([](Take& k) { k.gain = -1; })},
    {"At44100Hz", take_with([](Take& k) { k.rate = 44100; })},
    {"At96000Hz", take_with([](Take& k) { k.rate = 96000; })},
    {"ADropout", take_with([](Take& k) { k.dropouts = {9}; }), 0, true},
    clock_condition("Plus1ppm", 1),
    clock_condition("Minus1ppm", -1),
    clock_condition("Plus10ppm", 10),
    clock_condition("Minus10ppm", -10),
    clock_condition("Plus100ppm", 100),
    clock_condition("Minus100ppm", -100),
    clock_condition("Plus1000ppm", 1000),
    clock_condition("Minus1000ppm", -1000),
    // Lead-in, a start mid-period, 100 ppm slow, 44.1 kHz, inverted and a
    // dropout, all at once.
    {"Together", take_with([](Take& k) {
         k.lead_s = 2;
         k.tail_s = 1;
         k.start = 5000;
         k.clock_ppm = -100;
         k.rate = 44100;
         k.gain = -1;
         k.dropouts = {12};
     }),
     0, true},
};

class RecordingConditions : public ::testing::TestWithParam<Condition> {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        truth_ = new AnalysisReport(record(*dir_, polynomial_device(), Take(), "truth"));
    }
    static void TearDownTestSuite() {
        delete truth_;
        delete dir_;
    }
    static TempDir* dir_;
    static AnalysisReport* truth_;
};
TempDir* RecordingConditions::dir_ = nullptr;
AnalysisReport* RecordingConditions::truth_ = nullptr;

// The recording in step with the plan, read as it always was.
TEST_F(RecordingConditions, InStepIsReadAsRecorded) {
    const AnalysisReport& truth = *truth_;
    ASSERT_EQ(truth.fault, AnalysisFault::none) << truth.error;
    ASSERT_EQ(truth.channels.size(), 1u);
    EXPECT_FALSE(truth.clock.corrected);
    EXPECT_LT(std::fabs(truth.clock.ratio_ppm), 1e-5);
    EXPECT_EQ(truth.periods, 19);  // the first of 20 skipped
    EXPECT_EQ(orders_of(truth.channels[0]).size(), 2u);
}

// Each condition gives the figures of the recording in step: every tone
// within 0.02 dB, every order within 0.5 dB, the noise floors within 1
// dB; the clock within 0.01 ppm or 5 %, followed; the test found where it
// lies.
TEST_P(RecordingConditions, GivesTheFiguresOfTheRecordingInStep) {
    const Condition& c = GetParam();
    const AnalysisReport& truth = *truth_;
    ASSERT_EQ(truth.fault, AnalysisFault::none) << truth.error;
    const ChannelReport& t = truth.channels[0];
    const AnalysisReport r = record(*dir_, polynomial_device(), c.take, "take");
    ASSERT_EQ(r.fault, AnalysisFault::none) << r.error;
    const ChannelReport& m = r.channels[0];
    for (size_t i = 0; i < t.tones.size(); ++i)
        EXPECT_NEAR(m.tones[i].level_dbfs, t.tones[i].level_dbfs + c.gain_db, 0.02) << "tone " << i;
    const std::map<uint32_t, double> orders = orders_of(m);
    for (const auto& [order, level] : orders_of(t)) EXPECT_NEAR(orders.at(order), level, 0.5) << "order " << order;
    EXPECT_NEAR(m.noise.noise_floor_dbfs, t.noise.noise_floor_dbfs, 1);
    EXPECT_NEAR(m.noise_left.floor_dbfs, t.noise_left.floor_dbfs, 1);
    const double ppm = static_cast<double>(c.take.clock_ppm);
    EXPECT_NEAR(r.clock.ratio_ppm, ppm, std::max(0.01, 0.05 * std::fabs(ppm)));
    EXPECT_EQ(r.clock.corrected, ppm != 0 || c.take.rate != plan_rate);
    EXPECT_EQ(r.clock.recording_rate_hz, c.take.rate);
    EXPECT_EQ(r.notes.empty(), c.take.rate == plan_rate);
    // The test from the lead-in (the --skip default, one period from the
    // file's start, falls inside it), or one period in, to its end.
    const double lead = c.take.lead_s;
    const double period_s = points / plan_rate;
    EXPECT_GE(r.test.start_s, lead);
    EXPECT_LE(r.test.start_s, std::max(lead, period_s) + 0.1);
    EXPECT_LE(r.test.end_s, lead + 20 * period_s + 1e-3);
    EXPECT_GE(r.test.periods, c.glitch ? 16 : 17);
    bool glitch = false;
    for (const DroppedPart& part : r.test.dropped) glitch = glitch || part.reason == "glitch";
    EXPECT_EQ(glitch, c.glitch);
}

INSTANTIATE_TEST_SUITE_P(OneAtATimeAndTogether, RecordingConditions, ::testing::ValuesIn(conditions),
                         [](const ::testing::TestParamInfo<Condition>& row) { return std::string(row.param.name); });

// 20 periods at 65536 points: the clock to 0.01 ppm (or 5 %).
TEST(RecordingClock, FoundToAHundredthOfAPpmOnTwentyPeriodsOf65536Points) {
    TempDir dir;
    TestDevice device;
    device.tones = {{1013, 0.3L, 0.1L}, {9001, 0.2L, 1.0L}};
    device.noise = 1e-5L;
    AnalyzeRequest request;
    request.plan.points = 65536;
    request.plan.run.sample_rate = plan_rate;
    request.plan.run.harmonic_order = 2;
    request.plan.run.im_order = 2;
    for (const TestTone& tone : device.tones) request.tones.push_back(static_cast<long double>(tone.bin) * plan_rate / 65536);
    for (double ppm : {0.37, -23.0}) {
        Take take;
        take.clock_ppm = ppm;
        // One period skipped, one within the resampler's reach of the end.
        take.periods = 22;
        take.tail_s = 0.5;
        const std::vector<long double> samples = take_samples(device, 65536, plan_rate, take);
        std::vector<double> doubles(samples.begin(), samples.end());
        request.samples = SamplesInMemory{doubles.data(), nullptr, doubles.size(), 1, "samples", "float64", 0};
        const AnalysisReport r = analyze_recorded_test(request);
        ASSERT_EQ(r.fault, AnalysisFault::none) << r.error;
        EXPECT_EQ(r.periods, 20);
        EXPECT_NEAR(r.clock.ratio_ppm, ppm, std::max(0.01, 0.05 * std::fabs(ppm))) << ppm;
        EXPECT_LT(std::fabs(r.clock.ratio_ppm - ppm), 0.01) << ppm;
        EXPECT_TRUE(r.clock.corrected);
    }
}

struct Refusal {
    const char* name;
    std::function<std::vector<long double>()> samples;
    std::string error;  // the message's start
};

TEST(RecordingRefusals, EachWithItsReason) {
    TempDir dir;
    const TestDevice device = polynomial_device();
    TestDevice other = device;
    other.tones = {{300, 0.2L, 0.3L}, {1200, 0.15L, -1.1L}, {2600, 0.1L, 2.0L}};
    const Refusal cases[] = {
        {"silence", [&] { return std::vector<long double>(10 * points, 0.0L); },
         "R.wav: no signal: the recording is silent"},
        {"noise alone",
         [&] {
             TestDevice quiet = device;
             quiet.tones.clear();
             quiet.noise = 1e-3L;
             Take take;
             return take_samples(quiet, points, plan_rate, take);
         },
         "R.wav: no signal: no tone of the plan stands above the recording's noise (its peak is -"},
        {"another plan's signal",
         [&] { return take_samples(other, points, plan_rate, Take()); },
         "R.wav: not this plan's signal: "},
        {"too few steady periods",
         [&] {
             Take take;
             take.periods = 2;
             take.start = points / 2;
             take.lead_s = 1;
             take.tail_s = 1;
             return take_samples(device, points, plan_rate, take);
         },
         "R.wav: 0.5"},
        {"beyond 1000 ppm",
         [&] {
             Take take;
             take.clock_ppm = 3000;
             return take_samples(device, points, plan_rate, take);
         },
         "R.wav: the recording's clock is 3000 ppm from the plan's, beyond the +-1000 ppm that can be followed"},
        // Hostile: a dropout in every period, each at its own place.
        {"every period glitched",
         [&] {
             std::vector<long double> samples = take_samples(device, points, plan_rate, Take());
             for (size_t p = 0; p < 20; ++p) {
                 const size_t from = p * points + points * (2 + p % 5) / 10 + 37 * p;
                 for (size_t n = from; n < from + 300; ++n) samples[n] = 0;
             }
             return samples;
         },
         "R.wav: no two periods agree: of the "},
        // Hostile: a clock that changes halfway, from 10 ppm fast to 30.
        {"a clock that wanders",
         [&] {
             Take take;
             take.periods = 30;
             take.clock_ppm = 10;
             take.change_at = 15;
             take.late_ppm = 30;
             return take_samples(device, points, plan_rate, take);
         },
         "R.wav: the clock wanders: "},
    };
    for (const Refusal& c : cases) {
        const std::string path = dir.file("R.wav");
        write_sound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, static_cast<int>(plan_rate), {c.samples()});
        const AnalysisReport r = analyze_file(path, device);
        EXPECT_EQ(r.fault, AnalysisFault::refused) << c.name << ": " << r.error;
        EXPECT_EQ(r.error.substr(0, c.error.size() + dir.path().size() + 1), dir.path() + "/" + c.error) << c.name;
        if (std::string(c.name) == "too few steady periods") {
            EXPECT_NE(r.error.find(" s of steady signal, a period is 0.341 s: the analysis needs two periods that agree"),
                      std::string::npos)
                << r.error;
        }
    }
}

// Samples at the format's full scale, counted exactly: a hard clipper
// into a float file (at 1.0) and into a 16-bit one (the codes -32768 and
// 32767).
TEST(RecordingChecks, TheClippedSamplesAreCountedExactly) {
    TempDir dir;
    TestDevice device = polynomial_device();
    device.tones = {{211, 0.8L, 0.3L}, {887, 0.6L, -1.1L}};
    device.clip = 1;
    device.noise = 0;
    const std::vector<long double> samples = take_samples(device, points, plan_rate, Take());
    for (int encoding : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_16}) {
        const std::string path = dir.file("clipped.wav");
        const std::vector<double> stored = write_sound(path, SF_FORMAT_WAV | encoding, static_cast<int>(plan_rate), {samples})[0];
        int64_t expected = 0;
        // Full scale: 32767 / 32768 for 16 bits (the most negative code, and
        // its mirror, at or beyond it); within 0.01 dB of 1.0 for floats.
        const double full = encoding == SF_FORMAT_FLOAT ? std::pow(10.0, -0.01 / 20) : 32767.0 / 32768;
        for (double x : stored) expected += std::fabs(x) >= full;
        ASSERT_GT(expected, 1000);
        AnalyzeRequest request;
        request.plan = plan_of(device);
        request.tones = tones_hz(device);
        request.recording = path;
        const AnalysisReport r = analyze_recorded_test(request);
        ASSERT_NE(r.fault, AnalysisFault::bad_input) << r.error;
        ASSERT_EQ(r.channels.size(), 1u) << r.error;
        EXPECT_EQ(r.channels[0].checks.clipped_samples, expected) << encoding;
        EXPECT_EQ(r.clipped_samples, expected);
        EXPECT_NEAR(r.channels[0].checks.peak_dbfs, 0, 1e-3);
    }
}

}  // namespace

namespace {

// A plan made without --fold does not name the products that fold back
// from beyond the Nyquist frequency: their spurs are named with the
// component they are, and one note says how many a folded plan names.
TEST(RecordingSpurs, ThoseThatFoldBackAreNamedWithTheirComponent) {
    TestDevice device;
    // 2 F2 (bin 14000) and F1 + F2 (bin 12000) lie beyond 8192, folding
    // to bins 2384 and 4384; the plan, unfolded, has neither.
    device.tones = {{5000, 0.3L, 0.2L}, {7000, 0.3L, 1.3L}};
    device.a2 = 0.05L;
    device.noise = 1e-6L;
    AnalyzeRequest request;
    request.plan.points = points;
    request.plan.run.sample_rate = plan_rate;
    request.plan.run.harmonic_order = 2;
    request.plan.run.im_order = 2;
    request.plan.mixing = Mixing::all;
    request.plan.fold = false;
    request.tones = tones_hz(device);
    const std::vector<long double> samples = take_samples(device, points, plan_rate, Take());
    std::vector<double> held(samples.begin(), samples.end());
    request.samples = SamplesInMemory{held.data(), nullptr, held.size(), 1, "samples", "float64", 0};
    const AnalysisReport r = analyze_recorded_test(request);
    ASSERT_EQ(r.fault, AnalysisFault::none) << r.error;
    const ChannelReport& c = r.channels[0];
    std::map<size_t, std::pair<uint32_t, size_t>> named;  // bin: order, terms
    for (size_t s = 0; s < c.spurs.spurs.size(); ++s)
        if (c.aliased_from[s]) named[c.spurs.spurs[s].bin] = {c.aliased_from[s]->order, c.aliased_from[s]->term_count};
    ASSERT_EQ(named.count(2384), 1u);  // 2 F2
    EXPECT_EQ(named[2384].first, 2u);
    ASSERT_EQ(named.count(4384), 1u);  // F1 + F2
    EXPECT_EQ(named[4384].first, 2u);
    EXPECT_EQ(named[4384].second, 2u);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].substr(0, 9), "samples: ");
    EXPECT_NE(r.notes[0].find("a plan made with --fold names them"), std::string::npos) << r.notes[0];
    // Folded, the plan names them itself: no spur there.
    request.plan.fold = true;
    const AnalysisReport folded = analyze_recorded_test(request);
    ASSERT_EQ(folded.fault, AnalysisFault::none) << folded.error;
    for (const Spur& spur : folded.channels[0].spurs.spurs) {
        EXPECT_NE(spur.bin, 2384u);
        EXPECT_NE(spur.bin, 4384u);
    }
    EXPECT_TRUE(folded.notes.empty());
}

}  // namespace
