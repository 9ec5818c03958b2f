// The whole test through the built program: a plan, its signal from
// tonebins-plan signal, a synthetic device y = x + a2 x^2 + a3 x^3 with
// noise, and tonebins-plan analyze, whose levels are held against a DFT of
// the same samples summed directly; then the ways a recording can be
// wrong.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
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
        // Another rate is resampled (RecordingRefusals below), but not one
        // that cannot hold the plan's tones.
        {"a rate below the tones",
         [&](const TempDir& f, const std::vector<double>&) {
             write_sound(f.file("device.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, {quiet});
         },
         {}, 2, "device.wav: the recording's rate is 8000 Hz, the plan's is 48000 Hz: its tones, up to 13101.5625 Hz, "
                "lie beyond what the recording holds"},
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
        // Eight periods of the plan's signal: a steady level alone is no
        // recording of the plan now (RecordingRefusals below).
        {"cut short",
         [&](const TempDir& f, const std::vector<double>& signal) {
             write_sound(f.file("device.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate,
                         {std::vector<long double>(signal.begin(), signal.begin() + 8 * points)});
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

// Whether a file of this name is in the folder: 1 or 0.
size_t files_named(const TempDir& folder, const std::string& name) {
    return std::ifstream(folder.file(name)).good() ? 1 : 0;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text begins with the summary, then the tables, then the strongest
// components: 50 by default, --max-rows N of them, none for 0, with a line
// saying how many were left out; JSON and CSV hold every one unless
// --max-rows is given, and the CSV's summary rows come first, each kind of
// its own.  The strongest are the strongest: none left out stands above
// one listed.
TEST_F(PlanAnalyze, TheReportLeadsWithItsAnswer) {
    through_device(x, Device{}, folder.file("device.wav"));
    const nlohmann::json all = analyze(folder);
    ASSERT_FALSE(all.is_null());
    ASSERT_EQ(all["components"].size(), 28u);
    EXPECT_EQ(all["components_left_out"], 0);
    EXPECT_EQ(all["components_order"], "frequency");

    const RunResult text = run_plan(folder.path(), {"analyze", "device.wav", "plan"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = lines_of(text.out);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Three tones");
    // The heading (title, settings, recording, where the test lies, the
    // clock), a blank line, then the summary's lines in their order.
    const auto summary = std::find(lines.begin(), lines.end(), "summary");
    ASSERT_NE(summary, lines.end()) << text.out;
    const size_t at = static_cast<size_t>(summary - lines.begin());
    EXPECT_EQ(lines[3].rfind("test: ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[at - 2].rfind("clock: ", 0), 0u) << lines[at - 2];
    EXPECT_EQ(lines[at - 1], "");
    const char* const labels[] = {"tones", "orders", "noise", "residual", "floor", "checks", "spurs"};
    for (size_t i = 0; i < std::size(labels); ++i)
        EXPECT_EQ(lines[at + 1 + i].rfind("  " + std::string(labels[i]) + " ", 0), 0u) << lines[at + 1 + i];
    EXPECT_NE(text.out.find("\n  figures   TD "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("components, the strongest 28 of 28:\n"), std::string::npos);
    EXPECT_LT(text.out.find("summary"), text.out.find("component     order"));

    const RunResult five = run_plan(folder.path(), {"analyze", "--max-rows", "5", "device.wav", "plan"});
    ASSERT_EQ(five.status, 0) << five.err;
    EXPECT_NE(five.out.find("components, the strongest 5 of 28 (23 left out: --max-rows N for more):\n"),
              std::string::npos)
        << five.out;
    const RunResult none = run_plan(folder.path(), {"analyze", "--max-rows", "0", "device.wav", "plan"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_NE(none.out.find("28 components of the plan, none listed"), std::string::npos) << none.out;
    EXPECT_EQ(none.out.find("component  "), std::string::npos);

    const nlohmann::json strongest = analyze(folder, {"--max-rows", "5"});
    ASSERT_EQ(strongest["components"].size(), 5u);
    EXPECT_EQ(strongest["components_left_out"], 23);
    EXPECT_EQ(strongest["components_order"], "strongest");
    double weakest_listed = 1e9;
    std::set<std::string> listed;
    for (const auto& c : strongest["components"]) {
        EXPECT_LE(c["level_dbfs"].get<double>(), weakest_listed) << "not strongest first";
        weakest_listed = c["level_dbfs"].get<double>();
        listed.insert(c["expression"]);
    }
    for (const auto& c : all["components"]) {
        if (listed.count(c["expression"]) > 0 || c["level_dbfs"].is_null()) continue;
        EXPECT_LE(c["level_dbfs"].get<double>(), weakest_listed) << c["expression"];
    }

    const RunResult csv = run_plan(folder.path(), {"analyze", "--format", "csv", "device.wav", "plan"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::map<std::string, size_t> kinds;
    std::vector<std::string> order_of_kinds;
    for (const std::string& line : lines_of(csv.out)) {
        const std::string kind = line.substr(line.find(',') + 1, line.find(',', line.find(',') + 1) - line.find(',') - 1);
        if (kinds[kind]++ == 0) order_of_kinds.push_back(kind);
    }
    EXPECT_EQ(kinds["order"], 2u);
    EXPECT_EQ(kinds["noise"], 3u);
    EXPECT_EQ(kinds["noise_left"], 4u);
    EXPECT_EQ(kinds["residual"], 2u);
    EXPECT_EQ(kinds["check"], 4u);
    EXPECT_EQ(kinds["figure"], 2u);
    EXPECT_EQ(kinds["tone"], 3u);
    EXPECT_EQ(kinds["component"], 28u);
    EXPECT_EQ(order_of_kinds, (std::vector<std::string>{"kind", "order", "noise", "noise_left", "residual", "snr",
                                                        "free_bins", "check", "figure", "tone", "component"}));
}

// With every bin taken by the plan and its guard, nothing is left to read
// the noise from: the figures are null in JSON, and the text says why in
// place of a blank.
TEST_F(PlanAnalyze, NoBinFreeLeavesNoBlankNumber) {
    through_device(x, Device{}, folder.file("device.wav"));
    const nlohmann::json report = analyze(folder, {"--guard", "100"});
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["noise_bins"], 0);
    EXPECT_TRUE(report["noise_floor_dbfs"].is_null());
    EXPECT_TRUE(report["noise_band_dbfs"].is_null());
    const RunResult text = run_plan(folder.path(), {"analyze", "--guard", "100", "device.wav", "plan"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\n  noise    none: every bin holds a planned component\n"), std::string::npos)
        << text.out;
    // No unit follows a blank.
    EXPECT_EQ(text.out.find("  dBFS,"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("  dBFS a bin"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find(" , "), std::string::npos) << text.out;
}

// The device's output on channel 1, the stimulus looped back on channel 2:
// the response against the reference is the polynomial's gain at each tone
// in closed form, a3 (3/4 A_k^2 + 3/2 sum of the other A_j^2) above 1, with
// no delay; one channel analysed says which of how many, every channel
// gives a chart each, and the reference's own response is none.
TEST_F(PlanAnalyze, AReferenceChannelGivesTheResponse) {
    const Device device;
    Gaussian gaussian(5);
    std::vector<long double> y(x.size()), loop(x.begin(), x.end());
    for (size_t n = 0; n < x.size(); ++n) {
        const long double v = x[n];
        y[n] = v + device.a2 * v * v + device.a3 * v * v * v + device.noise * gaussian.next();
    }
    write_sound(folder.file("device.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {y, loop});
    const std::vector<double> period(x.begin() + points, x.begin() + 2 * points);
    std::vector<double> amplitudes;
    for (int64_t bin : {180, 427, 1118})
        amplitudes.push_back(static_cast<double>(2 * std::abs(direct_dft(period, bin)) / points));

    const RunResult text = run_plan(folder.path(), {"analyze", "device.wav", "plan"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\nchannel 1 of 2 (--channel all for each)\nsummary\n"), std::string::npos) << text.out;

    const nlohmann::json report = analyze(folder, {"--reference-channel", "2"});
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["response_against"], "channel 2");
    ASSERT_EQ(report["response"].size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        double others = 0;
        for (size_t j = 0; j < 3; ++j) others += j == k ? 0 : amplitudes[j] * amplitudes[j];
        const double gain = 1 + device.a3 * (0.75 * amplitudes[k] * amplitudes[k] + 1.5 * others);
        EXPECT_NEAR(report["response"][k]["gain_db"].get<double>(), 20 * std::log10(gain), 0.01) << k;
        EXPECT_NEAR(report["response"][k]["phase_degrees"].get<double>(), 0, 0.1) << k;
    }
    EXPECT_NEAR(report["delay_samples"].get<double>(), 0, 0.01);
    EXPECT_EQ(report["polarity"], "positive");

    const nlohmann::json both = analyze(folder, {"--reference-channel", "2", "--channel", "all", "--chart", "out.svg"});
    ASSERT_EQ(both["channels"].size(), 2u);
    EXPECT_FALSE(both["channels"][0]["response"].is_null());
    EXPECT_TRUE(both["channels"][1]["response"].is_null());
    for (const char* name : {"out-ch1.svg", "out-ch2.svg"}) {
        EXPECT_EQ(std::system(("xmllint --noout '" + folder.file(name) + "' 2>/dev/null").c_str()), 0) << name;
        EXPECT_NE(read_file(folder.file(name)).find(std::string("channel ") + name[6]), std::string::npos) << name;
    }
    EXPECT_EQ(files_named(folder, "out.svg"), 0u);
}

// Against the file that signal wrote: a device that halves the signal and
// delays it by 100 samples reads -6.02 dB and a delay of 100 samples.
TEST_F(PlanAnalyze, TheResponseAgainstTheSignalFile) {
    std::vector<long double> y(x.size(), 0);
    for (size_t n = 100; n < x.size(); ++n) y[n] = 0.5L * x[n - 100];
    write_sound(folder.file("device.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {y});
    const nlohmann::json report = analyze(folder, {"--stimulus", "signal.wav", "--chart", "device.svg"});
    ASSERT_FALSE(report.is_null());
    for (const auto& tone : report["response"]) EXPECT_NEAR(tone["gain_db"].get<double>(), 20 * std::log10(0.5), 0.01);
    // The chart's second panel: a dot a tone, at its gain.
    std::vector<double> gains;
    for (const std::string& circle : elements(read_file(folder.file("device.svg")), "circle"))
        if (!attribute(circle, "data-gain").empty()) gains.push_back(std::stod(attribute(circle, "data-gain")));
    ASSERT_EQ(gains.size(), 3u);
    for (size_t t = 0; t < 3; ++t) EXPECT_NEAR(gains[t], report["response"][t]["gain_db"].get<double>(), 1e-9);
    EXPECT_NEAR(report["delay_samples"].get<double>(), 100, 0.01);
    EXPECT_NEAR(report["delay_s"].get<double>(), 100.0 / rate, 0.01 / rate);
    const RunResult text = run_plan(folder.path(), {"analyze", "--stimulus", "signal.wav", "device.wav", "plan"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  response  against signal.wav: gain -6.02 to -6.02 dB, delay 100.00 samples (2.0833 ms), "
                            "polarity positive\n"),
              std::string::npos)
        << text.out;
}

// Stimuli and realisations that do not belong to the recording are refused
// with a message that names the file and the cause.
TEST_F(PlanAnalyze, StimuliAndRealizationsThatDoNotMatchAreRefused) {
    through_device(x, Device{}, folder.file("device.wav"));
    write_file(folder.file("other.daf"), "Other tones\n1500\n3000\n");
    ASSERT_EQ(run_plan(folder.path(), {"signal", "other", "-o", "other.wav", "--points", "4096", "--periods", "2"}).status, 0);
    ASSERT_EQ(run_plan(folder.path(), {"signal", "other", "-o", "short.wav", "--points", "2048", "--periods", "3"}).status, 0);
    write_sound(folder.file("slow.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100,
                {std::vector<long double>(x.begin(), x.begin() + 2 * points)});
    std::vector<long double> shorter(x.begin(), x.begin() + 12 * points);
    write_sound(folder.file("short-device.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {shorter});
    std::vector<long double> later(x.size(), 0);
    for (size_t n = 7; n < x.size(); ++n) later[n] = x[n - 7];
    write_sound(folder.file("later.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, {later});
    std::vector<long double> silent(x.size(), 0);
    write_sound(folder.file("stereo.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate,
                {std::vector<long double>(x.begin(), x.end()), silent});
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {"the signal of another plan", {"--stimulus", "other.wav", "device.wav", "plan"},
         "other.wav: the stimulus holds 0.0 % of its power in the plan's tones, not 99 %: the signal of another plan?"},
        {"the signal of another length", {"--stimulus", "short.wav", "device.wav", "plan"},
         "short.wav: 6144 frames are not a whole number of periods of 4096: the signal of another plan?"},
        {"a stimulus at another rate", {"--stimulus", "slow.wav", "device.wav", "plan"},
         "slow.wav: the stimulus's rate is 44100 Hz, the plan's is 48000 Hz"},
        {"a stimulus that is no sound", {"--stimulus", "plan.daf", "device.wav", "plan"},
         "plan.daf: cannot be read as audio: Format not recognised."},
        {"a silent reference channel", {"--reference-channel", "2", "stereo.wav", "plan"},
         "stereo.wav: channel 2, the reference, does not hold the plan's tone F1: a silent channel?"},
        {"a reference channel beyond the recording's", {"--reference-channel", "3", "device.wav", "plan"},
         "device.wav: the reference channel 3 does not exist: the recording has 1 channel"},
        {"realisations of different lengths",
         {"--stimulus", "signal.wav", "--stimulus", "signal.wav", "device.wav", "short-device.wav", "plan"},
         "short-device.wav: 11 periods averaged, where the first recording gives 23: the realisations must be of one "
         "length"},
        {"a realisation of another plan",
         {"--stimulus", "signal.wav", "--stimulus", "other.wav", "device.wav", "device.wav", "plan"},
         "other.wav: the stimulus holds 0.0 % of its power in the plan's tones, not 99 %: the signal of another plan?"},
        {"a realisation recorded later",
         {"--stimulus", "signal.wav", "--stimulus", "signal.wav", "device.wav", "later.wav", "plan"},
         "later.wav: the device's delay reads 7.00 samples, where the first recording's reads 0.00: the realisations "
         "must be recorded alike (or against a reference channel)"},
        {"a stimulus short of the recordings", {"--stimulus", "signal.wav", "device.wav", "device.wav", "plan"},
         "--stimulus: 1 given for 2 recordings: one for each, in their order"},
        {"realisations without a stimulus", {"device.wav", "device.wav", "plan"},
         "several recordings are realisations: give each its --stimulus, or --reference-channel"},
        {"a stimulus and a reference", {"--stimulus", "signal.wav", "--reference-channel", "2", "stereo.wav", "plan"},
         "--stimulus and --reference-channel: the response is measured against one"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words{"analyze"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const RunResult result = run_plan(folder.path(), words);
        EXPECT_EQ(result.status, 2) << c.name << ": " << result.err;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "tonebins-plan: " + c.err) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
    }
}

}  // namespace
