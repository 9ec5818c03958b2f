// The whole test through the built program: a plan, its signal from
// tonebins-plan signal, a synthetic device y = x + a2 x^2 + a3 x^3 with
// noise, and tonebins-plan analyze, whose levels are held against a DFT of
// the same samples summed directly; then the ways a recording can be
// wrong.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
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

// The chart of the report, read back from its SVG: each mark drawn by its
// frequency (data-hz) with its place, and where the axes put their labels.
struct DrawnChart {
    std::map<std::string, std::pair<double, double>> rings;  // the tones', by data-hz
    std::map<std::string, std::pair<double, double>> dots;   // the plan's bins and the spurs, by data-hz
    std::vector<std::string> red;                            // the spurs' data-hz
    std::vector<double> legend_x;                            // the legend's dots
    std::map<std::string, double> frequency_label_x;         // "1 kHz": its x
    std::map<std::string, double> level_label_y;             // "-20": the y of its tick
};

// The value of name="..." in an element's text, "" when it has none.
std::string attribute(const std::string& element, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = element.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return element.substr(from, element.find('"', from) - from);
}

// Each element of the tag in svg, up to the end of its start tag.
std::vector<std::string> elements(const std::string& svg, const std::string& tag) {
    std::vector<std::string> found;
    for (size_t at = svg.find("<" + tag + " "); at != std::string::npos; at = svg.find("<" + tag + " ", at + 1))
        found.push_back(svg.substr(at, svg.find('>', at) - at));
    return found;
}

DrawnChart read_chart(const std::string& svg) {
    DrawnChart chart;
    for (const std::string& circle : elements(svg, "circle")) {
        const std::pair<double, double> at{std::stod(attribute(circle, "cx")), std::stod(attribute(circle, "cy"))};
        const std::string hz = attribute(circle, "data-hz");
        if (hz.empty()) {
            chart.legend_x.push_back(at.first);
        } else if (attribute(circle, "stroke") == "#333333") {
            chart.rings[hz] = at;
        } else {
            chart.dots[hz] = at;
            if (attribute(circle, "fill") == "#D00000") chart.red.push_back(hz);
        }
    }
    // The axes' labels: small, dark, centred under a tick or ending
    // before one.
    for (size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        const size_t open = svg.find('>', at);
        const std::string text = svg.substr(at, open - at);
        if (attribute(text, "font-size") != "11" || attribute(text, "fill") != "#222222") continue;
        const std::string words = svg.substr(open + 1, svg.find('<', open) - open - 1);
        if (attribute(text, "text-anchor") == "middle")
            chart.frequency_label_x[words] = std::stod(attribute(text, "x"));
        else if (attribute(text, "text-anchor") == "end")
            chart.level_label_y[words] = std::stod(attribute(text, "y")) - 4;  // a label stands 4 below its tick
    }
    return chart;
}

// analyze's chart is drawn in the frame of the plan's chart, by its
// renderer: a logarithmic frequency axis labelled in kHz, a level axis in
// dB, and every tone, planned bin and spur placed by its frequency and
// its measured level on them; the legend beside the plot, not over it;
// and as a page, the same zoom and pan.
TEST_F(PlanAnalyze, TheChartPlacesWhatWasMeasuredOnTheChartsAxes) {
    Device device;
    device.spur_bin = 1500;
    device.spur_amplitude = 1e-4;
    through_device(x, device, folder.file("device.wav"));
    const nlohmann::json report = analyze(folder, {"--chart", "device.svg"});
    ASSERT_FALSE(report.is_null());
    const std::string svg = read_file(folder.file("device.svg"));
    EXPECT_EQ(std::system(("xmllint --noout '" + folder.file("device.svg") + "' 2>/dev/null").c_str()), 0);
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg", 0), 0u);
    const DrawnChart chart = read_chart(svg);
    ASSERT_EQ(chart.frequency_label_x.count("1 kHz"), 1u);
    ASSERT_EQ(chart.frequency_label_x.count("10 kHz"), 1u);
    ASSERT_EQ(chart.level_label_y.count("0"), 1u);
    ASSERT_EQ(chart.level_label_y.count("-20"), 1u);
    // Where hz and a level in dBFS fall, by the axes' own labels.
    const double x1k = chart.frequency_label_x.at("1 kHz");
    const double decade = chart.frequency_label_x.at("10 kHz") - x1k;
    const double y0 = chart.level_label_y.at("0");
    const double twenty = chart.level_label_y.at("-20") - y0;
    const auto x_of = [&](double hz) { return x1k + decade * std::log10(hz / 1000); };
    const auto y_of = [&](double dbfs) { return y0 - twenty * dbfs / 20; };
    ASSERT_EQ(chart.rings.size(), 3u);
    for (const auto& tone : report["tones"]) {
        const std::string hz = nlohmann::json(tone["frequency_hz"]).dump();
        ASSERT_EQ(chart.rings.count(hz), 1u) << hz;
        EXPECT_NEAR(chart.rings.at(hz).first, x_of(tone["frequency_hz"]), 0.02) << hz;
        EXPECT_NEAR(chart.rings.at(hz).second, y_of(tone["level_dbfs"]), 0.02) << hz;
    }
    size_t placed = 0;
    for (const auto& c : report["components"]) {
        const int64_t bin = c["bin"].get<int64_t>();
        if (c["shares_tone_bin"].get<bool>() || bin <= 0 || bin >= static_cast<int64_t>(points / 2)) continue;
        // Drawn in its bin, where a folded product lands, not at its
        // frequency as formed.
        const double centre = static_cast<double>(bin) * rate / points;
        const std::string hz = nlohmann::json(centre).dump();
        ASSERT_EQ(chart.dots.count(hz), 1u) << c["expression"];
        EXPECT_NEAR(chart.dots.at(hz).first, x_of(centre), 0.02) << c["expression"];
        EXPECT_NEAR(chart.dots.at(hz).second, y_of(c["level_dbfs"]), 0.02) << c["expression"];
        ++placed;
    }
    EXPECT_GT(placed, 20u);
    ASSERT_EQ(chart.red, std::vector<std::string>{"17578.125"});  // bin 1500, the spur
    EXPECT_NEAR(chart.dots.at("17578.125").second, y_of(report["unexpected"][0]["level_dbfs"]), 0.02);
    // The legend stands right of the plot, whose last tick is 20 kHz.
    ASSERT_FALSE(chart.legend_x.empty());
    for (double at : chart.legend_x) EXPECT_GT(at, x_of(24000)) << at;

    ASSERT_EQ(run_plan(folder.path(), {"analyze", "device.wav", "plan", "--chart", "device.html"}).status, 0);
    const std::string page = read_file(folder.file("device.html"));
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find(svg.substr(svg.find("<svg"))), std::string::npos);  // the same picture, in the page
    EXPECT_NE(page.find("addEventListener('wheel'"), std::string::npos);
    EXPECT_EQ(page.find("<?xml"), std::string::npos);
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
