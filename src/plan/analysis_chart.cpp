#include "plan/analysis_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/planner/fft_bins.h"
#include "plan/arguments.h"
#include "plan/chart_frame.h"
#include "plan/chart_html.h"
#include "plan/expressions.h"
#include "plan/file_names.h"
#include "plan/report_parts.h"
#include "plan/svg_numbers.h"

namespace {

// The grey of the measured spectrum, under everything marked on it.
constexpr const char* spectrum_colour = "#777777";

std::string decibels(double value) {
    if (std::isnan(value)) return "";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The level axis: from 20 dB under the noise floor (-160 dBFS when there
// is none), in steps of 20 dB, up to full scale.
class LevelAxis {
public:
    LevelAxis(const ChartGeometry& geometry, double noise_floor_dbfs) : geometry_(geometry) {
        const double floor = std::isfinite(noise_floor_dbfs) ? noise_floor_dbfs - 20 : -160;
        floor_ = std::floor(floor / 20) * 20;
    }

    // A level below the floor, minus infinity included, at the floor.
    double y(double db) const {
        const double clamped = std::min(std::max(std::isfinite(db) ? db : floor_, floor_), ceiling_);
        return geometry_.bottom - (clamped - floor_) / (ceiling_ - floor_) * (geometry_.bottom - geometry_.top);
    }

    std::vector<VerticalTick> ticks() const {
        std::vector<VerticalTick> ticks;
        for (double db = floor_; db <= ceiling_; db += 20)
            ticks.push_back({y(db), std::to_string(static_cast<long long>(db))});
        return ticks;
    }

private:
    ChartGeometry geometry_;
    double floor_;
    double ceiling_ = 0;
};

const char* const kind_words[stem_kinds] = {"harmonics",
                                            "IM products, order 2",
                                            "IM products, order 3",
                                            "IM products, order 4",
                                            "IM products, order 5 and up",
                                            "IM products"};

}  // namespace

std::string analysis_chart(const std::string& output, const std::string& title, const PlanSettings& plan,
                           const AnalysisReport& report) {
    const ChannelReport& channel = report.channels.front();
    const MeasuredSpectrum& measured = channel.spectrum;
    const Spectrum spectrum(plan);
    const double width = static_cast<double>(spectrum.bin_width());
    // The whole spectrum, bin 1 to the Nyquist frequency, which is never
    // empty.
    std::string unused;
    const FrequencyAxis axis = chart_axis(ChartView{}, spectrum.bin_width(), plan.points, unused);
    ChartFrame frame(ChartGeometry{}, axis, spectrum.bin_width(), 0);
    const ChartGeometry& g = frame.geometry();
    const LevelAxis levels(g, channel.noise.noise_floor_dbfs);
    const bool page = ends_with(output, ".html");

    frame.begin(!page);
    frame.titles(title, report.recording.path + ", channel " + std::to_string(channel.channel) + ", " +
                            std::to_string(report.periods) + " periods averaged; " + describe_settings(plan));
    frame.axes(levels.ticks(), "level dBFS (sine peak)");
    frame.begin_zoom();
    // The spectrum: the loudest bin of each pixel column, which a zoom
    // stretches and does not split.
    std::map<int, double> columns;
    for (int64_t b = 1; b < spectrum.bins(); ++b) {
        const int column = axis.column(static_cast<double>(b) * width);
        const double level = measured.level_dbfs(b);
        const auto found = columns.find(column);
        if (found == columns.end() || level > found->second) columns[column] = level;
    }
    std::string points;
    for (const auto& [column, level] : columns)
        points += fixed(g.left + column + 0.5) + "," + fixed(levels.y(level)) + " ";
    frame.raw(std::string("<polyline fill=\"none\" stroke=\"") + spectrum_colour + "\" stroke-width=\"1\" points=\"" +
              points + "\"/>\n");
    // The plan's bins, where the device put them (folded as the spectrum
    // folds), each with what it holds.
    bool kinds[stem_kinds] = {};
    std::map<size_t, std::vector<const MeasuredComponent*>> marked;
    for (const MeasuredComponent& c : channel.components)
        marked[fold_bin(c.component.bin, measured.points())].push_back(&c);
    for (const auto& [bin, components] : marked) {
        uint32_t lowest = 0;
        int64_t harmonics = 0;
        std::string names;
        for (const MeasuredComponent* c : components) {
            if (lowest == 0 || c->component.order < lowest) lowest = c->component.order;
            harmonics += c->component.form == ComponentForm::harmonic;
            names += "\n" + expression(c->component);
        }
        const int kind = static_cast<int>(kind_of_bin(harmonics, lowest));
        kinds[kind] = true;
        const double hz = static_cast<double>(bin) * width;
        const double level = measured.level_dbfs(static_cast<int64_t>(bin));
        frame.circle(frame.x(hz), levels.y(level), 3,
                     std::string("fill=\"") + stem_colours[kind] + "\" data-hz=\"" + exact_number(hz) + "\"",
                     "bin " + std::to_string(bin) + ", " + component_number(hz) + " Hz, " + decibels(level) +
                         " dBFS" + names);
    }
    std::string labels;
    for (const MeasuredTone& tone : channel.tones) {
        const std::string name = tone_name(static_cast<size_t>(tone.index));
        frame.circle(frame.x(tone.frequency_hz), levels.y(tone.level_dbfs), 4,
                     std::string("fill=\"none\" stroke=\"") + clean_tone_colour +
                         "\" stroke-width=\"1.5\" data-hz=\"" + exact_number(tone.frequency_hz) + "\"",
                     name + ": " + component_number(tone.frequency_hz) + " Hz, " + decibels(tone.level_dbfs) +
                         " dBFS");
        labels += frame.label_above(static_cast<size_t>(tone.index), frame.x(tone.frequency_hz), name,
                                    clean_tone_colour, tone.frequency_hz);
    }
    for (const Spur& spur : channel.spurs.spurs)
        frame.circle(frame.x(spur.frequency_hz), levels.y(spur.level_dbfs), 4,
                     std::string("fill=\"") + hit_tone_colour + "\" data-hz=\"" + exact_number(spur.frequency_hz) +
                         "\"",
                     "unexpected: bin " + std::to_string(spur.bin) + ", " + component_number(spur.frequency_hz) +
                         " Hz, " + decibels(spur.level_dbfs) + " dBFS");
    frame.end_group();
    frame.begin_zoom(true);
    frame.raw(labels);
    frame.end_group();

    // The legend, beside the plot: only what is drawn.
    if (kinds[1] || kinds[2] || kinds[3] || kinds[4]) frame.legend_caption({"colour: the lowest order in the bin"});
    if (!channel.tones.empty())
        frame.legend_dot(std::string("fill=\"none\" stroke=\"") + clean_tone_colour + "\" stroke-width=\"1.5\"",
                         "tones");
    for (int k = 0; k < stem_kinds; ++k)
        if (kinds[k]) frame.legend_dot(std::string("fill=\"") + stem_colours[k] + "\"", kind_words[k]);
    if (!channel.spurs.spurs.empty())
        frame.legend_dot(std::string("fill=\"") + hit_tone_colour + "\"", "unexpected spurs");
    frame.legend_line(spectrum_colour, "1", "measured spectrum");
    const std::string svg = frame.finish();
    return page ? chart_page(title, svg, "") : svg;
}
