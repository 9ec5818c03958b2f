#include "plan/analysis_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/planner/fft_bins.h"
#include "plan/arguments.h"
#include "plan/chart_frame.h"
#include "plan/chart_html.h"
#include "plan/json_writer.h"
#include "plan/level_text.h"
#include "plan/expressions.h"
#include "plan/file_names.h"
#include "plan/report_parts.h"
#include "plan/svg_numbers.h"
#include "plan/xml_text.h"

namespace {

// The grey of the measured spectrum, under everything marked on it, and
// the lines of the noise.
constexpr const char* spectrum_colour = "#777777";
constexpr const char* floor_colour = "#1F5FBF";
constexpr const char* spread_colour = "#7A3DB8";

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

// The second panel's height, its gap below the frequency axis's words
// included, and its colour.
constexpr int response_panel_height = 190;
constexpr const char* response_colour = "#1F5FBF";

// The gain at each tone, dB against the stimulus, a dot a tone joined by
// a line, on the spectrum's frequency axis; ticks in whole steps of 1, 2,
// 5, 10 ... dB, at least one step either side of the gains.
void response_panel(ChartFrame& frame, const AnalysisReport& report, const DeviceResponse& response) {
    const ChartGeometry& g = frame.geometry();
    const double top = g.bottom + 75, bottom = top + 100;
    double low = INFINITY, high = -INFINITY;
    for (const ToneResponse& tone : response.tones)
        if (std::isfinite(tone.gain_db)) {
            low = std::min(low, tone.gain_db);
            high = std::max(high, tone.gain_db);
        }
    if (!std::isfinite(low)) return;
    double step = 1;
    for (const double s : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0})
        if ((high - low) / s <= 4) {
            step = s;
            break;
        }
    const double from = std::floor(low / step) * step - step, to = std::ceil(high / step) * step + step;
    const auto y = [&](double db) { return bottom - (db - from) / (to - from) * (bottom - top); };
    std::string caption = "gain at each tone against " + report.response_against + ", dB";
    if (response.delay_known)
        caption += "; delay " + decibels(response.delay_samples) + " samples, polarity " +
                   (response.polarity > 0 ? "positive" : "inverted");
    frame.text(g.left, top - 10, caption, "font-size=\"12\" fill=\"#222222\"");
    for (const FrequencyTick& tick : frequency_ticks(frame.axis().low(), frame.axis().high(), frame.axis().linear()))
        frame.line(frame.x(tick.hz), top, frame.x(tick.hz), bottom, "stroke=\"#e4e4e4\" stroke-width=\"1\"");
    for (double db = from; db <= to + step / 2; db += step) {
        frame.line(g.left, y(db), g.right, y(db), "stroke=\"#e4e4e4\" stroke-width=\"1\"");
        frame.text(g.left - 8, y(db) + 4, std::to_string(static_cast<long long>(std::llround(db))),
                   "font-size=\"10\" text-anchor=\"end\" fill=\"#444444\"");
    }
    frame.line(g.left, bottom, g.right, bottom, "stroke=\"#222222\" stroke-width=\"1\"");
    frame.line(g.left, top, g.left, bottom, "stroke=\"#222222\" stroke-width=\"1\"");
    std::vector<const ToneResponse*> tones;
    for (const ToneResponse& tone : response.tones)
        if (std::isfinite(tone.gain_db)) tones.push_back(&tone);
    std::sort(tones.begin(), tones.end(),
              [](const ToneResponse* a, const ToneResponse* b) { return a->frequency_hz < b->frequency_hz; });
    std::string points;
    for (const ToneResponse* tone : tones) points += fixed(frame.x(tone->frequency_hz)) + "," + fixed(y(tone->gain_db)) + " ";
    frame.raw(std::string("<polyline fill=\"none\" stroke=\"") + response_colour + "\" stroke-width=\"1\" points=\"" +
              points + "\"/>\n");
    for (const ToneResponse* tone : tones)
        frame.circle(frame.x(tone->frequency_hz), y(tone->gain_db), 3,
                     std::string("fill=\"") + response_colour + "\" data-hz=\"" + exact_number(tone->frequency_hz) +
                         "\" data-gain=\"" + exact_number(tone->gain_db) + "\"",
                     tone_name(static_cast<size_t>(tone->tone)) + ": " + component_number(tone->frequency_hz) +
                         " Hz, gain " + decibels(tone->gain_db) + " dB, phase " + decibels(tone->phase_degrees) +
                         " degrees, " + decibels(tone->phase_less_delay_degrees) + " with the delay removed");
}

std::string percent_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// The page's tables: the tones (with the response), the orders, the
// figures and the spurs.
std::string analysis_tables(const AnalysisReport& report, const ChannelReport& channel) {
    std::string html;
    std::string rows;
    const bool response = channel.response.has_value();
    for (size_t t = 0; t < channel.tones.size(); ++t) {
        const MeasuredTone& tone = channel.tones[t];
        const std::string name = tone_name(static_cast<size_t>(tone.index));
        const std::string hz = component_number(tone.frequency_hz);
        rows += "<tr>" + table_cell(name, std::to_string(tone.index + 1), true) + table_cell(hz, hz) +
                table_cell(std::to_string(tone.bin), std::to_string(tone.bin)) +
                table_cell(decibels(tone.level_dbfs), decibels(tone.level_dbfs));
        if (response) {
            const ToneResponse& r = channel.response->tones[t];
            rows += table_cell(decibels(r.gain_db), decibels(r.gain_db)) +
                    table_cell(decibels(r.phase_degrees), decibels(r.phase_degrees)) +
                    table_cell(decibels(r.phase_less_delay_degrees), decibels(r.phase_less_delay_degrees));
        }
        rows += "</tr>\n";
    }
    html += "<h2>Tones</h2>\n";
    if (response && channel.response->delay_known)
        html += "<p>Response against " + xml_text(report.response_against) + ": delay " +
                xml_text(decibels(channel.response->delay_samples)) + " samples, polarity " +
                (channel.response->polarity > 0 ? "positive" : "inverted") + ".</p>\n";
    html += "<table id=\"tones\" class=\"sortable\">\n<thead><tr>" + table_heading("tone", true) +
            table_heading("frequency Hz", true) + table_heading("bin", true) + table_heading("level dBFS", true) +
            (response ? table_heading("gain dB", true) + table_heading("phase deg", true) +
                            table_heading("phase less delay deg", true)
                      : std::string()) +
            "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n";
    rows.clear();
    for (const OrderLevel& order : channel.orders) {
        const std::string o = std::to_string(order.order);
        std::string note = order.at_noise ? "at the noise" : "";
        if (order.shared_with_higher > 0)
            note += std::string(note.empty() ? "" : "; ") + std::to_string(order.shared_with_higher) +
                    " bins also receive " + higher_words(order);
        rows += "<tr>" + table_cell(o, o) + table_cell(decibels(order.level_db), decibels(order.level_db)) +
                table_cell(decibels(order.noise_db), decibels(order.noise_db)) +
                table_cell(decibels(order.less_noise_db), decibels(order.less_noise_db)) +
                table_cell(std::to_string(order.bins), std::to_string(order.bins)) + table_cell(note, note, true) +
                "</tr>\n";
    }
    html += "<h2>Orders</h2>\n<p>Each against the tones' total power.</p>\n<table id=\"orders\" class=\"sortable\">\n"
            "<thead><tr>" +
            table_heading("order", true) + table_heading("level dB", true) + table_heading("noise dB", true) +
            table_heading("less noise dB", true) + table_heading("bins", true) + table_heading("note", false) +
            "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n";
    if (!channel.figures.empty()) {
        rows.clear();
        for (const StandardFigure& figure : channel.figures)
            rows += "<tr>" + table_cell(figure.name, figure.name, true) +
                    table_cell(percent_text(figure.value_percent), JsonWriter::number_text(figure.value_percent)) +
                    table_cell(decibels(figure.value_db), decibels(figure.value_db)) +
                    table_cell(figure.definition, figure.definition, true) + "</tr>\n";
        html += "<h2>Figures</h2>\n<table id=\"figures\" class=\"sortable\">\n<thead><tr>" +
                table_heading("figure", false) + table_heading("%", true) + table_heading("dB", true) +
                table_heading("definition", false) + "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n";
    }
    if (channel.spurs.spurs.empty()) {
        html += "<p>No unexpected spur.</p>\n";
    } else {
        rows.clear();
        for (const Spur& spur : channel.spurs.spurs) {
            const std::string hz = component_number(spur.frequency_hz);
            rows += "<tr>" + table_cell(std::to_string(spur.bin), std::to_string(spur.bin)) + table_cell(hz, hz) +
                    table_cell(decibels(spur.level_dbfs), decibels(spur.level_dbfs)) +
                    table_cell(decibels(spur.threshold_dbfs), decibels(spur.threshold_dbfs)) + "</tr>\n";
        }
        html += "<h2>Unexpected spurs</h2>\n<table id=\"spurs\" class=\"sortable\">\n<thead><tr>" +
                table_heading("bin", true) + table_heading("frequency Hz", true) + table_heading("level dBFS", true) +
                table_heading("threshold dBFS", true) + "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n";
    }
    return html;
}

}  // namespace

std::vector<std::string> analysis_chart_names(const std::string& output, const AnalysisReport& report) {
    if (report.channels.size() <= 1) return {output};
    const size_t dot = output.rfind('.');
    std::vector<std::string> names;
    for (const ChannelReport& channel : report.channels)
        names.push_back(output.substr(0, dot) + "-ch" + std::to_string(channel.channel) + output.substr(dot));
    return names;
}

std::string analysis_chart(const std::string& output, const std::string& title, const PlanSettings& plan,
                           const AnalysisReport& report, size_t place) {
    const ChannelReport& channel = report.channels[place];
    const MeasuredSpectrum& measured = channel.spectrum;
    const Spectrum spectrum(plan);
    const double width = static_cast<double>(spectrum.bin_width());
    // The whole spectrum, bin 1 to the Nyquist frequency, which is never
    // empty.
    std::string unused;
    const FrequencyAxis axis = chart_axis(ChartView{}, spectrum.bin_width(), plan.points, unused);
    // With a response, a second panel under the spectrum: the gain at
    // each tone on the same frequency axis.
    ChartGeometry geometry;
    if (channel.response) geometry.height += response_panel_height;
    ChartFrame frame(geometry, axis, spectrum.bin_width(), 0);
    const ChartGeometry& g = frame.geometry();
    // Low enough for the noise of the periods too, which lies under the
    // free bins' floor when they hold distortion.
    const double lowest_noise = std::isfinite(channel.noise_left.floor_dbfs)
                                    ? std::min(channel.noise.noise_floor_dbfs, channel.noise_left.floor_dbfs)
                                    : channel.noise.noise_floor_dbfs;
    const LevelAxis levels(g, std::isfinite(lowest_noise) ? lowest_noise : channel.noise_left.floor_dbfs);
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
    // folds), each with what it holds: every bin the plan fills, whether
    // its components are listed or not, the listed ones named.
    bool kinds[stem_kinds] = {};
    std::map<int64_t, std::vector<const MeasuredComponent*>> listed;
    for (const MeasuredComponent& c : channel.components) listed[c.component.bin].push_back(&c);
    std::map<int64_t, int64_t> tones_in;
    for (const MeasuredTone& tone : channel.tones) ++tones_in[tone.bin];
    const BinOrders& planned = report.planned;
    for (size_t b = 0; b < planned.components.size(); ++b) {
        const int64_t bin = static_cast<int64_t>(b);
        const int64_t count = planned.components[b] - tones_in[bin];
        if (count <= 0) continue;
        // A tone's bin counts as its harmonics' only when they are more than the tone.
        const OrderMask harmonics = planned.harmonics[b] & ~(tones_in[bin] > 0 ? order_bit(1) : 0);
        const OrderMask all = harmonics | planned.products[b];
        uint32_t lowest = 0;
        while (lowest < 64 && (all & (OrderMask{1} << lowest)) == 0) ++lowest;
        const int kind = static_cast<int>(kind_of_bin(harmonics != 0 ? 1 : 0, lowest));
        kinds[kind] = true;
        const double hz = static_cast<double>(bin) * width;
        const double level = measured.level_dbfs(bin);
        std::string names;
        const auto found = listed.find(bin);
        if (found != listed.end())
            for (size_t i = 0; i < found->second.size() && i < expressions_shown; ++i)
                names += "\n" + expression(found->second[i]->component);
        frame.circle(frame.x(hz), levels.y(level), 3,
                     std::string("fill=\"") + stem_colours[kind] + "\" data-hz=\"" + exact_number(hz) + "\"",
                     "bin " + std::to_string(bin) + ", " + component_number(hz) + " Hz, " + decibels(level) +
                         " dBFS, " + std::to_string(count) + (count == 1 ? " component" : " components") +
                         ", lowest order " + std::to_string(lowest) + names);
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
    // The noise as lines across the plot, which a zoom along frequency
    // leaves as they are.
    const double floor = channel.noise.noise_floor_dbfs;
    const double spread = channel.noise_left.floor_dbfs;
    if (std::isfinite(floor))
        frame.line(g.left, levels.y(floor), g.right, levels.y(floor),
                   std::string("stroke=\"") + floor_colour + "\" stroke-width=\"1\" stroke-dasharray=\"6 3\"",
                   "noise floor: " + decibels(floor) + " dBFS a bin, the median of the free bins");
    if (std::isfinite(spread))
        frame.line(g.left, levels.y(spread), g.right, levels.y(spread),
                   std::string("stroke=\"") + spread_colour + "\" stroke-width=\"1\" stroke-dasharray=\"2 2\"",
                   "noise of the periods: " + decibels(spread) + " dBFS a bin, what they leave in the average");

    // The legend, beside the plot: only what is drawn.
    if (kinds[1] || kinds[2] || kinds[3] || kinds[4]) frame.legend_caption({"colour: the lowest order in the bin"});
    if (!channel.tones.empty())
        frame.legend_dot(std::string("fill=\"none\" stroke=\"") + clean_tone_colour + "\" stroke-width=\"1.5\"",
                         "tones");
    for (int k = 0; k < stem_kinds; ++k)
        if (kinds[k]) frame.legend_dot(std::string("fill=\"") + stem_colours[k] + "\"", kind_words[k]);
    if (!channel.spurs.spurs.empty())
        frame.legend_dot(std::string("fill=\"") + hit_tone_colour + "\"", "unexpected spurs");
    if (channel.response) response_panel(frame, report, *channel.response);
    frame.legend_line(spectrum_colour, "1", "measured spectrum");
    if (std::isfinite(floor)) frame.legend_line(floor_colour, "1", "noise floor (free bins)", "6 3");
    if (std::isfinite(spread)) frame.legend_line(spread_colour, "1", "noise of the periods", "2 2");
    const std::string svg = frame.finish();
    return page ? chart_page(title, svg, analysis_tables(report, channel)) : svg;
}
