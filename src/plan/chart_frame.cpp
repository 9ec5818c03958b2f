#include "plan/chart_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/converter/general_format.h"
#include "plan/svg_numbers.h"
#include "plan/xml_text.h"

namespace {

std::vector<FrequencyTick> linear_ticks(double low, double high) {
    const double step = nice_step(high - low);
    std::vector<FrequencyTick> ticks;
    // Whole multiples, so that no error adds up from tick to tick.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + (high - low) * 1e-9; ++k)
        ticks.push_back({k * step + 0.0, step});  // + 0.0: no "-0 Hz"
    return ticks;
}

}  // namespace

std::vector<FrequencyTick> steps_of_125(double low, double high) {
    std::vector<FrequencyTick> ticks;
    for (int exponent = static_cast<int>(std::floor(std::log10(low))) - 1;
         exponent <= static_cast<int>(std::ceil(std::log10(high))); ++exponent)
        for (double mantissa : {1.0, 2.0, 5.0}) {
            const double power = std::pow(10.0, exponent);
            const double tick = mantissa * power;
            if (tick >= low * (1 - 1e-9) && tick <= high * (1 + 1e-9)) ticks.push_back({tick, power});
        }
    return ticks;
}

std::vector<FrequencyTick> frequency_ticks(double low, double high, bool linear) {
    if (linear) return linear_ticks(low, high);
    std::vector<FrequencyTick> ticks = steps_of_125(low, high);
    if (ticks.size() < 4) return linear_ticks(low, high);
    if (ticks.size() > 16)
        ticks.erase(std::remove_if(ticks.begin(), ticks.end(),
                                   [](const FrequencyTick& tick) { return tick.hz != tick.step; }),
                    ticks.end());
    return ticks;
}

std::string frequency_label(const FrequencyTick& tick) {
    static const char* const units[] = {"Hz", "kHz", "MHz", "GHz"};
    int unit = 0;
    double scale = 1;
    while (unit < 3 && std::fabs(tick.hz) >= 1000 * scale) {
        scale *= 1000;
        ++unit;
    }
    const double places = std::ceil(-std::log10(tick.step / scale) - 1e-9);
    const int decimals = static_cast<int>(std::clamp(places, 0.0, 15.0));
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, tick.hz / scale);
    std::string words = text;
    if (words.find('.') != std::string::npos) {
        words.erase(words.find_last_not_of('0') + 1);
        if (words.back() == '.') words.pop_back();
    }
    return words + " " + units[unit];
}

std::string exact_number(long double value) { return format_general(value, 0, 17); }

ChartFrame::ChartFrame(const ChartGeometry& geometry, const FrequencyAxis& axis, long double bin_width,
                       size_t notes)
    : geometry_(geometry), axis_(axis), bin_width_(bin_width), notes_(notes), legend_row_(geometry.top + 10) {}

int ChartFrame::height() const { return geometry_.height + 16 * static_cast<int>(notes_); }

void ChartFrame::begin(bool standalone) {
    const ChartGeometry& g = geometry_;
    if (standalone) out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(g.width) + "\" height=\"" +
            std::to_string(height()) + "\" viewBox=\"0 0 " + std::to_string(g.width) + " " +
            std::to_string(height()) + "\" font-family=\"sans-serif\">\n";
    // What moves with a zoom is clipped to the plot (the labels to the
    // band above it), so that the page can draw it beyond the edges.
    out_ += "<defs>\n<clipPath id=\"plot-area\"><rect x=\"" + fixed(g.left - 1) + "\" y=\"0.00\" width=\"" +
            fixed(g.right - g.left + 2) + "\" height=\"" + fixed(g.bottom + 1) + "\"/></clipPath>\n" +
            "<clipPath id=\"label-area\"><rect x=\"" + fixed(g.left - 30) + "\" y=\"0.00\" width=\"" +
            fixed(g.right - g.left + 60) + "\" height=\"" + fixed(g.top) + "\"/></clipPath>\n</defs>\n";
    out_ += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(g.width) + "\" height=\"" + std::to_string(height()) +
            "\" fill=\"#ffffff\"/>\n";
}

void ChartFrame::titles(const std::string& title, const std::string& subtitle) {
    text(geometry_.left, 32, title, "font-size=\"18\" font-weight=\"bold\" fill=\"#222222\"");
    text(geometry_.left, 54, subtitle, "font-size=\"12\" fill=\"#444444\"");
}

void ChartFrame::axes(const std::vector<VerticalTick>& ticks, const std::string& vertical_words) {
    const ChartGeometry& g = geometry_;
    out_ += "<g id=\"x-axis\" data-scale=\"" + std::string(axis_.linear() ? "linear" : "log") + "\" data-low=\"" +
            exact_number(axis_.low()) + "\" data-high=\"" + exact_number(axis_.high()) + "\" data-left=\"" +
            fixed(g.left) + "\" data-right=\"" + fixed(g.right) + "\" data-top=\"" + fixed(g.top) +
            "\" data-bottom=\"" + fixed(g.bottom) + "\" data-bin-width=\"" + exact_number(bin_width_) + "\">\n";
    for (const FrequencyTick& tick : frequency_ticks(axis_.low(), axis_.high(), axis_.linear())) {
        const double at = x(tick.hz);
        line(at, g.top, at, g.bottom, "stroke=\"#e4e4e4\" stroke-width=\"1\"");
        line(at, g.bottom, at, g.bottom + 5, "stroke=\"#222222\" stroke-width=\"1\"");
        text(at, g.bottom + 19, frequency_label(tick), "font-size=\"11\" text-anchor=\"middle\" fill=\"#222222\"");
    }
    out_ += "</g>\n";
    for (const VerticalTick& tick : ticks) {
        line(g.left, tick.y, g.right, tick.y, "stroke=\"#e4e4e4\" stroke-width=\"1\"");
        line(g.left - 5, tick.y, g.left, tick.y, "stroke=\"#222222\" stroke-width=\"1\"");
        text(g.left - 8, tick.y + 4, tick.label, "font-size=\"11\" text-anchor=\"end\" fill=\"#222222\"");
    }
    line(g.left, g.bottom, g.right, g.bottom, "stroke=\"#222222\" stroke-width=\"1\"");
    line(g.left, g.top, g.left, g.bottom, "stroke=\"#222222\" stroke-width=\"1\"");
    text((g.left + g.right) / 2, g.bottom + 42, axis_.linear() ? "frequency" : "frequency (logarithmic)",
         "font-size=\"12\" text-anchor=\"middle\" fill=\"#222222\"");
    const double middle = (g.top + g.bottom) / 2;
    out_ += "<text x=\"28\" y=\"" + fixed(middle) +
            "\" font-size=\"12\" text-anchor=\"middle\" fill=\"#222222\" "
            "transform=\"rotate(-90 28 " +
            fixed(middle) + ")\">" + xml_text(vertical_words) + "</text>\n";
}

void ChartFrame::begin_zoom(bool labels) {
    out_ += std::string("<g class=\"zoom\" clip-path=\"url(#") + (labels ? "label-area" : "plot-area") + ")\">\n";
}

void ChartFrame::end_group() { out_ += "</g>\n"; }

void ChartFrame::text(double at_x, double at_y, const std::string& words, const std::string& attributes) {
    out_ += "<text x=\"" + fixed(at_x) + "\" y=\"" + fixed(at_y) + "\" " + attributes + ">" + xml_text(words) +
            "</text>\n";
}

void ChartFrame::line(double x1, double y1, double x2, double y2, const std::string& attributes,
                      const std::string& title) {
    out_ += "<line x1=\"" + fixed(x1) + "\" y1=\"" + fixed(y1) + "\" x2=\"" + fixed(x2) + "\" y2=\"" + fixed(y2) +
            "\"" + (attributes.empty() ? "" : " " + attributes);
    if (title.empty()) {
        out_ += "/>\n";
    } else {
        out_ += "><title>" + xml_text(title) + "</title></line>\n";
    }
}

void ChartFrame::circle(double cx, double cy, double r, const std::string& attributes, const std::string& title) {
    out_ += "<circle cx=\"" + fixed(cx) + "\" cy=\"" + fixed(cy) + "\" r=\"" + fixed(r) + "\"" +
            (attributes.empty() ? "" : " " + attributes);
    if (title.empty()) {
        out_ += "/>\n";
    } else {
        out_ += "><title>" + xml_text(title) + "</title></circle>\n";
    }
}

std::string ChartFrame::label_above(size_t row, double at, const std::string& words, const char* colour,
                                    long double hz) const {
    const double y = geometry_.top - 12 - 14 * static_cast<double>(row % 4);
    return "<text x=\"" + fixed(at) + "\" y=\"" + fixed(y) + "\" font-size=\"11\" text-anchor=\"middle\" fill=\"" +
           colour + "\" data-hz=\"" + exact_number(hz) + "\">" + xml_text(words) + "</text>\n";
}

void ChartFrame::legend_caption(const std::vector<std::string>& lines) {
    const double left = geometry_.right + 24;
    for (size_t i = 0; i < lines.size(); ++i)
        text(left, legend_row_ + 4 + 14 * static_cast<double>(i), lines[i], "font-size=\"11\" fill=\"#444444\"");
    legend_row_ += 20 + 14 * static_cast<double>(lines.empty() ? 0 : lines.size() - 1);
}

void ChartFrame::legend_line(const char* colour, const char* width, const std::string& words) {
    const double left = geometry_.right + 24;
    line(left, legend_row_, left + 22, legend_row_,
         std::string("stroke=\"") + colour + "\" stroke-width=\"" + width + "\"");
    text(left + 30, legend_row_ + 4, words, "font-size=\"12\" fill=\"#222222\"");
    legend_row_ += 20;
}

void ChartFrame::legend_band(const std::string& words) {
    const double left = geometry_.right + 24;
    out_ += "<rect x=\"" + fixed(left) + "\" y=\"" + fixed(legend_row_ - 6) +
            "\" width=\"22\" height=\"12\" fill=\"#808080\" fill-opacity=\"0.2\"/>\n";
    text(left + 30, legend_row_ + 4, words, "font-size=\"12\" fill=\"#222222\"");
    legend_row_ += 20;
}

void ChartFrame::legend_dot(const std::string& attributes, const std::string& words) {
    const double left = geometry_.right + 24;
    circle(left + 11, legend_row_, 4, attributes);
    text(left + 30, legend_row_ + 4, words, "font-size=\"12\" fill=\"#222222\"");
    legend_row_ += 20;
}

void ChartFrame::notes(const std::vector<std::string>& lines) {
    double row = geometry_.height - 10;
    for (const std::string& note : lines) {
        text(geometry_.left, row, note, "font-size=\"11\" fill=\"#444444\"");
        row += 16;
    }
}

std::string ChartFrame::finish() {
    out_ += "</svg>\n";
    return std::move(out_);
}
