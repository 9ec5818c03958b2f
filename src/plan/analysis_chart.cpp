#include "plan/analysis_chart.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "core/converter/general_format.h"
#include "core/planner/fft_bins.h"
#include "plan/expressions.h"
#include "plan/report_parts.h"
#include "plan/svg_numbers.h"
#include "plan/xml_text.h"

namespace {

std::string decibels(double value) {
    if (std::isnan(value)) return "";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

namespace {

// The colour of a marked bin by the lowest order it holds, as the chart of
// a plan colours its stems.
const char* order_colour(uint32_t order, bool harmonic) {
    if (harmonic || order <= 1) return "#0072B2";
    switch (order) {
        case 2:
            return "#E69F00";
        case 3:
            return "#009E73";
        case 4:
            return "#CC79A7";
        default:
            return "#56B4E9";
    }
}

}  // namespace

std::string analysis_chart(const std::string& output, const std::string& title, const PlanSettings& plan,
                           const AnalysisReport& report) {
    const ChannelReport& channel = report.channels.front();
    const MeasuredSpectrum& measured = channel.spectrum;
    const Spectrum spectrum(plan);
    const double width = static_cast<double>(spectrum.bin_width());
    const double left = 80, right = 1120, top = 70, bottom = 560;
    const double low = width, high = width * static_cast<double>(spectrum.bins());
    double floor_db = std::isfinite(channel.noise.noise_floor_dbfs) ? channel.noise.noise_floor_dbfs - 20 : -160;
    floor_db = std::floor(floor_db / 20) * 20;
    const double ceiling_db = 0;
    const auto x = [&](double hz) {
        const double share = (std::log10(std::max(hz, low)) - std::log10(low)) / (std::log10(high) - std::log10(low));
        return left + std::min(std::max(share, 0.0), 1.0) * (right - left);
    };
    const auto y = [&](double db) {
        const double clamped = std::min(std::max(std::isfinite(db) ? db : floor_db, floor_db), ceiling_db);
        return bottom - (clamped - floor_db) / (ceiling_db - floor_db) * (bottom - top);
    };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"620\" viewBox=\"0 0 1200 620\" "
                      "font-family=\"sans-serif\">\n<rect x=\"0\" y=\"0\" width=\"1200\" height=\"620\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"80\" y=\"30\" font-size=\"16\" font-weight=\"bold\">" + xml_text(title) + "</text>\n";
    svg += "<text x=\"80\" y=\"50\" font-size=\"12\" fill=\"#444444\">" +
           xml_text(report.recording.path + ", channel " + std::to_string(channel.channel) + ", " +
                    std::to_string(report.periods) + " periods averaged; " + describe_settings(plan)) +
           "</text>\n";
    for (double db = floor_db; db <= ceiling_db; db += 20) {
        svg += "<line x1=\"" + fixed(left) + "\" y1=\"" + fixed(y(db)) + "\" x2=\"" + fixed(right) + "\" y2=\"" +
               fixed(y(db)) + "\" stroke=\"#e4e4e4\"/>\n<text x=\"" + fixed(left - 6) + "\" y=\"" + fixed(y(db) + 4) +
               "\" font-size=\"11\" text-anchor=\"end\">" + fixed(db).substr(0, fixed(db).find('.')) + "</text>\n";
    }
    for (double decade = std::pow(10.0, std::floor(std::log10(low))); decade <= high; decade *= 10) {
        if (decade < low) continue;
        svg += "<line x1=\"" + fixed(x(decade)) + "\" y1=\"" + fixed(top) + "\" x2=\"" + fixed(x(decade)) + "\" y2=\"" +
               fixed(bottom) + "\" stroke=\"#e4e4e4\"/>\n<text x=\"" + fixed(x(decade)) + "\" y=\"" +
               fixed(bottom + 16) + "\" font-size=\"11\" text-anchor=\"middle\">" +
               xml_text(format_general(decade, 0, 6) + " Hz") + "</text>\n";
    }
    svg += "<text x=\"600\" y=\"600\" font-size=\"12\" text-anchor=\"middle\">frequency (logarithmic)</text>\n"
           "<text x=\"20\" y=\"315\" font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 20 315)\">"
           "level dBFS (sine peak)</text>\n";
    // The spectrum: the loudest bin of each pixel column.
    std::map<int, double> columns;
    for (int64_t b = 1; b < spectrum.bins(); ++b) {
        const int column = static_cast<int>(x(static_cast<double>(b) * width));
        const double level = measured.level_dbfs(b);
        auto found = columns.find(column);
        if (found == columns.end() || level > found->second) columns[column] = level;
    }
    svg += "<polyline fill=\"none\" stroke=\"#777777\" stroke-width=\"1\" points=\"";
    for (const auto& [column, level] : columns) svg += fixed(column) + "," + fixed(y(level)) + " ";
    svg += "\"/>\n";
    // The plan's bins, each with what it holds, and the colours drawn.
    std::map<std::string, std::string> legend;  // colour: words
    std::map<int64_t, std::vector<const MeasuredComponent*>> marked;
    for (const MeasuredComponent& c : channel.components) marked[c.component.bin].push_back(&c);
    for (const auto& [bin, components] : marked) {
        uint32_t lowest = 0;
        bool harmonic = false;
        std::string names;
        for (const MeasuredComponent* c : components) {
            if (lowest == 0 || c->component.order < lowest) lowest = c->component.order;
            harmonic = harmonic || c->component.form == ComponentForm::harmonic;
            names += "\n" + expression(c->component);
        }
        const double level = measured.level_dbfs(bin);
        legend[order_colour(lowest, harmonic)] = harmonic || lowest <= 1 ? "harmonics"
                                                 : lowest >= 5           ? "IM products, order 5 and up"
                                                                         : "IM products, order " + std::to_string(lowest);
        svg += "<circle cx=\"" + fixed(x(static_cast<double>(bin) * width)) + "\" cy=\"" + fixed(y(level)) +
               "\" r=\"3\" fill=\"" + order_colour(lowest, harmonic) + "\"><title>" +
               xml_text("bin " + std::to_string(bin) + ", " + component_number(static_cast<double>(bin) * width) +
                        " Hz, " + decibels(level) + " dBFS" + names) +
               "</title></circle>\n";
    }
    for (const MeasuredTone& tone : channel.tones)
        svg += "<circle cx=\"" + fixed(x(tone.frequency_hz)) + "\" cy=\"" + fixed(y(tone.level_dbfs)) +
               "\" r=\"4\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1.5\"><title>" +
               xml_text(tone_name(static_cast<size_t>(tone.index)) + ": " + component_number(tone.frequency_hz) +
                        " Hz, " + decibels(tone.level_dbfs) + " dBFS") +
               "</title></circle>\n";
    for (const Spur& spur : channel.spurs.spurs)
        svg += "<circle cx=\"" + fixed(x(spur.frequency_hz)) + "\" cy=\"" + fixed(y(spur.level_dbfs)) +
               "\" r=\"4\" fill=\"#D00000\"><title>" +
               xml_text("unexpected: bin " + std::to_string(spur.bin) + ", " + component_number(spur.frequency_hz) +
                        " Hz, " + decibels(spur.level_dbfs) + " dBFS") +
               "</title></circle>\n";
    // The legend, in the plot's upper right, only what is drawn.
    std::vector<std::pair<std::string, std::string>> entries{{"none", "tones"}};
    for (const char* colour : {"#0072B2", "#E69F00", "#009E73", "#CC79A7", "#56B4E9"})
        if (legend.count(colour)) entries.push_back({colour, legend[colour]});
    if (!channel.spurs.spurs.empty()) entries.push_back({"#D00000", "unexpected spurs"});
    double row = top + 14;
    svg += "<rect x=\"" + fixed(right - 200) + "\" y=\"" + fixed(top + 2) + "\" width=\"196\" height=\"" +
           fixed(18.0 * static_cast<double>(entries.size()) + 6) + "\" fill=\"#ffffff\" fill-opacity=\"0.9\"/>\n";
    for (const auto& [colour, words] : entries) {
        svg += "<circle cx=\"" + fixed(right - 190) + "\" cy=\"" + fixed(row) + "\" r=\"4\" fill=\"" + colour + "\"" +
               (colour == "none" ? " stroke=\"#333333\" stroke-width=\"1.5\"" : "") + "/>\n<text x=\"" +
               fixed(right - 180) + "\" y=\"" + fixed(row + 4) + "\" font-size=\"12\">" + xml_text(words) + "</text>\n";
        row += 18;
    }
    svg += "</svg>\n";
    if (output.size() >= 5 && output.compare(output.size() - 5, 5, ".html") == 0)
        return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + xml_text(title) +
               "</title>\n</head>\n<body>\n" + svg + "</body>\n</html>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg;
}
