// The whole test through the built program: a plan, its signal from
// tonebins-plan signal, a synthetic device y = x + a2 x^2 + a3 x^3 with
// noise, and tonebins-plan analyze, whose levels are held against a DFT of
// the same samples summed directly; then the ways a recording can be
// wrong.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio_test_support.h"
#include "test_support.h"

namespace {

constexpr int rate = 48000;
constexpr size_t points = 4096;

// Three tones on bin centres of 4096 points, the settings in the record:
// products of all tones to order 3, folded as the device folds them.
const std::string plan_daf =
    "Three tones [tonebins-plan: rate=48000 points=4096 guard=0 start=2 harmonics=3 odd-harmonics=0 im=3 "
    "mixing=all three-tone=no fold=yes odd-bins=no]\n"
    "2109.375\n"     // bin 180
    "5003.90625\n"   // bin 427
    "13101.5625\n";  // bin 1118

std::vector<double> read_mono(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) return {};
    std::vector<double> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_double(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

struct Device {
    double a2 = 0.02;
    double a3 = 0.01;
    double noise = 1e-5;
    double spur_bin = 0;  // a sine of its own at this bin, when not 0
    double spur_amplitude = 0;
};

// The device's output of the signal, as stored in a 32-bit float file,
// and its coherent average after the first period, as analyze takes it.
std::vector<double> through_device(const std::vector<double>& x, const Device& device, const std::string& path) {
    Gaussian gaussian(5);
    std::vector<long double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        const long double v = x[n];
        y[n] = v + device.a2 * v * v + device.a3 * v * v * v + device.noise * gaussian.next();
        if (device.spur_bin != 0)
            y[n] += device.spur_amplitude *
                    std::cos(2 * 3.14159265358979323846L * device.spur_bin * static_cast<long double>(n % points) / points);
    }
    const std::vector<double> stored = write_sound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {y})[0];
    std::vector<double> average(points, 0);
    const size_t periods = stored.size() / points - 1;
    for (size_t p = 1; p <= periods; ++p)
        for (size_t n = 0; n < points; ++n) average[n] += stored[p * points + n];
    for (double& v : average) v /= static_cast<double>(periods);
    return average;
}

nlohmann::json analyze(const TempDir& folder, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> words{"analyze", "--format", "json"};
    words.insert(words.end(), extra.begin(), extra.end());
    words.push_back("device.wav");
    words.push_back("plan");
    const RunResult result = run_plan(folder.path(), words);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.status == 0 ? nlohmann::json::parse(result.out) : nlohmann::json();
}

class PlanAnalyze : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(folder.file("plan.daf"), plan_daf);
        const RunResult signal = run_plan(folder.path(), {"signal", "plan", "-o", "signal.wav", "--bits", "32f",
                                                          "--periods", "24", "--phases", "random", "--level", "-6"});
        ASSERT_EQ(signal.status, 0) << signal.err;
        x = read_mono(folder.file("signal.wav"));
        ASSERT_EQ(x.size(), 24 * points);
    }
    TempDir folder;
    std::vector<double> x;
};

TEST_F(PlanAnalyze, LevelsAreThoseOfTheSamples) {
    const Device device;
    const std::vector<double> average = through_device(x, device, folder.file("device.wav"));
    const nlohmann::json report = analyze(folder);
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["periods"], 23);
    for (const auto& tone : report["tones"])
        EXPECT_NEAR(tone["level_dbfs"].get<double>(),
                    static_cast<double>(direct_level_dbfs(average, tone["bin"].get<int64_t>())), 0.001)
            << tone["name"];
    size_t checked = 0;
    for (const auto& c : report["components"]) {
        if (c["shares_tone_bin"].get<bool>() || c["at_dc"].get<bool>()) {
            EXPECT_TRUE(c["shares_tone_bin"].get<bool>() ? c["level_dbfs"].is_null() : true) << c["expression"];
            continue;
        }
        const int64_t bin = c["bin"].get<int64_t>();
        EXPECT_NEAR(c["level_dbfs"].get<double>(), static_cast<double>(direct_level_dbfs(average, bin)), 0.01)
            << c["expression"];
        ++checked;
    }
    EXPECT_GT(checked, 20u);
    // White noise of s^2 a sample, averaged over P periods, has the median
    // bin level 10 log10(4 ln 2 s^2 / (N P)).
    const double expected_floor = 10 * std::log10(4 * std::log(2.0) * device.noise * device.noise / (points * 23.0));
    EXPECT_NEAR(report["noise_floor_dbfs"].get<double>(), expected_floor, 1);
    EXPECT_EQ(report["unexpected"].size(), 0u) << report["unexpected"].dump();
    // The products of order 2 and 3 stand above those of a device of half
    // the distortion, in their order's total.
    std::map<int, double> orders;
    for (const auto& order : report["orders"]) orders[order["order"].get<int>()] = order["level_db"].get<double>();
    EXPECT_GT(orders[2], -60);
    EXPECT_GT(orders[3], -80);
}

TEST_F(PlanAnalyze, ASpurOffThePlanIsUnexpected) {
    Device device;
    device.spur_bin = 1500;  // no product of these tones to order 3 lands there
    device.spur_amplitude = 1e-4;
    const std::vector<double> average = through_device(x, device, folder.file("device.wav"));
    const nlohmann::json report = analyze(folder);
    ASSERT_FALSE(report.is_null());
    ASSERT_EQ(report["unexpected"].size(), 1u) << report["unexpected"].dump();
    EXPECT_EQ(report["unexpected"][0]["bin"], 1500);
    EXPECT_NEAR(report["unexpected"][0]["level_dbfs"].get<double>(), static_cast<double>(direct_level_dbfs(average, 1500)),
                0.01);
    EXPECT_NEAR(report["unexpected"][0]["level_dbfs"].get<double>(), -80, 0.1);
}

struct BadRecording {
    const char* name;
    std::function<void(const TempDir&, const std::vector<double>&)> make;
    std::vector<std::string> extra;
    int status;
    std::string err;  // the first line of standard error
};

TEST_F(PlanAnalyze, BadRecordingsAreNamedWithTheirCause) {
    const std::vector<long double> quiet(8 * points, 0.1L);
    const BadRecording cases[] = {
        {"another rate",
         [&](const TempDir& f, const std::vector<double>&) {
             write_sound(f.file("device.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, {quiet});
         },
         {}, 2, "device.wav: the recording's rate is 44100 Hz, the plan's is 48000 Hz"},
        {"shorter than the skip and one period",
         [&](const TempDir& f, const std::vector<double>&) {
             write_sound(f.file("device.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate,
                         {std::vector<long double>(points + 100, 0.1L)});
         },
         {}, 2, "device.wav: 4196 frames (0.0874167 s) long; the analysis needs at least 8192 frames (0.170667 s): 4096 skipped and one period of 4096"},
        {"a channel it has not",
         [&](const TempDir& f, const std::vector<double>&) {
             write_sound(f.file("device.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {quiet});
         },
         {"--channel", "2"}, 2, "device.wav: channel 2 does not exist: the recording has 1 channel"},
        {"a skip beyond what can be skipped",
         [&](const TempDir& f, const std::vector<double>&) {
             write_sound(f.file("device.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {quiet});
         },
         {"--skip", "1e15"}, 2,
         "device.wav: a skip of 1e+15 s is 4.8e+19 frames, beyond the 72057594037927936 that can be skipped"},
        {"cut short",
         [&](const TempDir& f, const std::vector<double>&) {
             write_sound(f.file("device.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {quiet});
             std::string bytes = read_file(f.file("device.wav"));
             bytes.resize(bytes.size() - 4 * (points + 10));
             write_file(f.file("device.wav"), bytes);
         },
         {}, 3, "device.wav: damaged: the data ends after 28662 of the 32768 frames its header promises; the 5 whole "
                "periods before the damage were analysed"},
    };
    for (const BadRecording& c : cases) {
        c.make(folder, x);
        std::vector<std::string> words{"analyze"};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        words.push_back("device.wav");
        words.push_back("plan");
        const RunResult result = run_plan(folder.path(), words);
        EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "tonebins-plan: " + c.err) << c.name;
        EXPECT_EQ(result.out.empty(), c.status == 2) << c.name;
    }
}

// The plan where the recording goes and the recording where the plan goes
// are named as such in one line; other files that are not what they should
// be keep their own messages.
TEST_F(PlanAnalyze, SwappedFilesAreNamedAsSwapped) {
    write_sound(folder.file("device.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate,
                {std::vector<long double>(4 * points, 0.1L)});
    write_file(folder.file("notes.txt"), "not a plan, not a sound\n");
    const std::string swapped =
        "device.wav is a sound file and plan.daf a plan: the recording comes first (analyze RECORDING FILE)";
    // What a sound file read as a plan says, whatever it is, when the
    // files are not simply swapped.
    const std::string not_a_plan = "device.wav: line 2: longer than 509 characters";
    const struct {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"plan.daf", "device.wav"}, swapped},
        {{"plan", "device.wav"}, swapped},
        {{"--format", "json", "plan.daf", "device.wav"}, swapped},
        {{"device.wav", "device.wav"}, not_a_plan},
        {{"missing.wav", "device.wav"}, not_a_plan},
        {{"notes.txt", "device.wav"}, not_a_plan},
        {{"plan.daf", "plan.daf"}, "plan.daf: cannot be read as audio: Format not recognised."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words{"analyze"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const RunResult result = run_plan(folder.path(), words);
        EXPECT_EQ(result.status, 2) << c.words[c.words.size() - 2];
        EXPECT_EQ(result.err, "tonebins-plan: " + c.err + "\n") << c.words[c.words.size() - 2];
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
