#include "plan/chart_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/converter/general_format.h"
#include "plan/expressions.h"
#include "plan/svg_numbers.h"
#include "plan/xml_text.h"

namespace {

// A number the page's script reads back: enough digits for any double.
std::string exact(long double value) { return format_general(value, 0, 17); }

// 1, 2 and 5 times the powers of ten from low to high, each with its
// power as the place of its label.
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

std::vector<FrequencyTick> linear_ticks(double low, double high) {
    const double step = nice_step(high - low);
    std::vector<FrequencyTick> ticks;
    // Whole multiples, so that no error adds up from tick to tick.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + (high - low) * 1e-9; ++k)
        ticks.push_back({k * step + 0.0, step});  // + 0.0: no "-0 Hz"
    return ticks;
}

class Plot {
public:
    explicit Plot(const ChartData& chart) : chart_(chart), axis_(chart.axis) {
        int64_t largest = 1;
        for (const ChartStem& stem : chart.stems) largest = std::max(largest, stem.largest);
        largest_ = static_cast<double>(largest);
        // A tenth of a decade above the largest, and half a decade below 1,
        // so that a count of 1 still has a stem.
        y_top_ = std::log10(largest_) + 0.1;
        y_bottom_ = std::log10(0.5);
        for (const ChartTone& tone : chart.tones)
            if (axis_.shows(static_cast<double>(tone.frequency))) drawn_tones_.push_back(&tone);
    }

    std::string render(bool standalone) {
        out_.clear();
        if (standalone) out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        const ChartGeometry& g = geometry_;
        out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(g.width) +
                "\" height=\"" + std::to_string(height()) + "\" viewBox=\"0 0 " +
                std::to_string(g.width) + " " + std::to_string(height()) +
                "\" font-family=\"sans-serif\">\n";
        clip_paths();
        out_ += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(g.width) + "\" height=\"" +
                std::to_string(height()) + "\" fill=\"#ffffff\"/>\n";
        titles();
        guard_bands();
        axes();
        stems();
        tones();
        legend();
        notes();
        out_ += "</svg>\n";
        return out_;
    }

private:
    const ChartData& chart_;
    const FrequencyAxis& axis_;
    ChartGeometry geometry_;
    double largest_, y_top_, y_bottom_;
    std::vector<const ChartTone*> drawn_tones_;  // those in the axis's range
    std::string out_;

    int height() const {
        return geometry_.height + 16 * static_cast<int>(chart_.notes.size());
    }

    double x(double hz) const { return axis_.x(hz); }

    double y(double count) const {
        const ChartGeometry& g = geometry_;
        const double share = (std::log10(count) - y_bottom_) / (y_top_ - y_bottom_);
        return g.bottom - share * (g.bottom - g.top);
    }

    double centre(int bin) const { return static_cast<double>(bin * chart_.bin_width); }

    void text(double at_x, double at_y, const std::string& words, const std::string& attributes) {
        out_ += "<text x=\"" + fixed(at_x) + "\" y=\"" + fixed(at_y) + "\" " + attributes + ">" +
                xml_text(words) + "</text>\n";
    }

    void line(double x1, double y1, double x2, double y2, const std::string& attributes,
              const std::string& title = "") {
        out_ += "<line x1=\"" + fixed(x1) + "\" y1=\"" + fixed(y1) + "\" x2=\"" + fixed(x2) +
                "\" y2=\"" + fixed(y2) + "\"" + (attributes.empty() ? "" : " " + attributes);
        if (title.empty()) {
            out_ += "/>\n";
        } else {
            out_ += "><title>" + xml_text(title) + "</title></line>\n";
        }
    }

    // What moves with a zoom is clipped to the plot (the tone labels to
    // the band above it), so that the page can draw it beyond the edges.
    void clip_paths() {
        const ChartGeometry& g = geometry_;
        out_ += "<defs>\n<clipPath id=\"plot-area\"><rect x=\"" + fixed(g.left - 1) + "\" y=\"0.00\" width=\"" +
                fixed(g.right - g.left + 2) + "\" height=\"" + fixed(g.bottom + 1) + "\"/></clipPath>\n" +
                "<clipPath id=\"label-area\"><rect x=\"" + fixed(g.left - 30) + "\" y=\"0.00\" width=\"" +
                fixed(g.right - g.left + 60) + "\" height=\"" + fixed(g.top) + "\"/></clipPath>\n</defs>\n";
    }

    void titles() {
        text(geometry_.left, 32, chart_.title, "font-size=\"18\" font-weight=\"bold\" fill=\"#222222\"");
        text(geometry_.left, 54, chart_.subtitle, "font-size=\"12\" fill=\"#444444\"");
    }

    void guard_bands() {
        const ChartGeometry& g = geometry_;
        const double width = static_cast<double>(chart_.bin_width);
        out_ += "<g class=\"zoom\" clip-path=\"url(#plot-area)\">\n";
        for (const ChartTone* tone : drawn_tones_) {
            const double from = (tone->bin - static_cast<double>(chart_.guard) - 0.5) * width;
            const double to = (tone->bin + static_cast<double>(chart_.guard) + 0.5) * width;
            const double x0 = x(from);
            const double x1 = x(to);
            out_ += "<rect x=\"" + fixed(x0) + "\" y=\"" + fixed(g.top) + "\" width=\"" +
                    fixed(std::max(x1 - x0, 1.0)) + "\" height=\"" + fixed(g.bottom - g.top) +
                    "\" fill=\"#808080\" fill-opacity=\"0.2\" data-from=\"" + exact(from) + "\" data-to=\"" +
                    exact(to) + "\"/>\n";
        }
        out_ += "</g>\n";
    }

    void axes() {
        const ChartGeometry& g = geometry_;
        out_ += "<g id=\"x-axis\" data-scale=\"" + std::string(axis_.linear() ? "linear" : "log") +
                "\" data-low=\"" + exact(axis_.low()) + "\" data-high=\"" + exact(axis_.high()) +
                "\" data-left=\"" + fixed(g.left) + "\" data-right=\"" + fixed(g.right) +
                "\" data-top=\"" + fixed(g.top) + "\" data-bottom=\"" + fixed(g.bottom) +
                "\" data-bin-width=\"" + exact(chart_.bin_width) + "\">\n";
        for (const FrequencyTick& tick : frequency_ticks(axis_.low(), axis_.high(), axis_.linear())) {
            const double at = x(tick.hz);
            line(at, g.top, at, g.bottom, "stroke=\"#e4e4e4\" stroke-width=\"1\"");
            line(at, g.bottom, at, g.bottom + 5, "stroke=\"#222222\" stroke-width=\"1\"");
            text(at, g.bottom + 19, frequency_label(tick),
                 "font-size=\"11\" text-anchor=\"middle\" fill=\"#222222\"");
        }
        out_ += "</g>\n";
        std::vector<FrequencyTick> counts = steps_of_125(1, largest_);
        if (counts.size() > 12) {
            counts.clear();
            for (double count = 1; count <= largest_; count *= 10) counts.push_back({count, count});
        }
        for (const FrequencyTick& count : counts) {
            line(g.left, y(count.hz), g.right, y(count.hz), "stroke=\"#e4e4e4\" stroke-width=\"1\"");
            line(g.left - 5, y(count.hz), g.left, y(count.hz), "stroke=\"#222222\" stroke-width=\"1\"");
            text(g.left - 8, y(count.hz) + 4, format_general(count.hz, 0, 15),
                 "font-size=\"11\" text-anchor=\"end\" fill=\"#222222\"");
        }
        line(g.left, g.bottom, g.right, g.bottom, "stroke=\"#222222\" stroke-width=\"1\"");
        line(g.left, g.top, g.left, g.bottom, "stroke=\"#222222\" stroke-width=\"1\"");
        text((g.left + g.right) / 2, g.bottom + 42,
             axis_.linear() ? "frequency" : "frequency (logarithmic)",
             "font-size=\"12\" text-anchor=\"middle\" fill=\"#222222\"");
        const double middle = (g.top + g.bottom) / 2;
        out_ += "<text x=\"28\" y=\"" + fixed(middle) +
                "\" font-size=\"12\" text-anchor=\"middle\" fill=\"#222222\" "
                "transform=\"rotate(-90 28 " + fixed(middle) + ")\">components in bin</text>\n";
    }

    std::string hz(int bin) const { return format_general(bin * chart_.bin_width, 0, 12); }

    std::string stem_title(const ChartStem& stem) const {
        const std::string counts = "harmonics and tones: " + std::to_string(stem.harmonics) +
                                   ", IM products: " + std::to_string(stem.products);
        if (stem.column)
            return "bins " + std::to_string(stem.first_bin) + " to " + std::to_string(stem.last_bin) + ", " +
                   hz(stem.first_bin) + " to " + hz(stem.last_bin) + " Hz\n" + std::to_string(stem.bins) +
                   " occupied bins in this pixel column, the fullest holding " + std::to_string(stem.largest) +
                   "\nin all " + counts;
        std::string title = "bin " + std::to_string(stem.first_bin) + ", " + hz(stem.first_bin) + " Hz\n" + counts;
        for (const std::string& expression : stem.expressions) title += "\n" + expression;
        const int64_t total = stem.harmonics + stem.products;
        if (!stem.expressions.empty() && total > static_cast<int64_t>(stem.expressions.size()))
            title += "\nand " + std::to_string(total - static_cast<int64_t>(stem.expressions.size())) +
                     " more";
        return title;
    }

    // A group for each kind, the highest orders first so that the lower
    // ones lie over them.  A bin's stem stands on its centre; a column's
    // fills its pixel column.
    void stems() {
        const ChartGeometry& g = geometry_;
        out_ += "<g class=\"zoom\" clip-path=\"url(#plot-area)\">\n";
        for (int k = stem_kinds - 1; k >= 0; --k) {
            const StemKind kind = static_cast<StemKind>(k);
            const bool any = std::any_of(chart_.stems.begin(), chart_.stems.end(),
                                         [&](const ChartStem& stem) { return stem.kind == kind; });
            if (!any) continue;
            out_ += std::string("<g stroke=\"") + stem_colours[k] + "\" stroke-width=\"1.5\">\n";
            for (const ChartStem& stem : chart_.stems) {
                if (stem.kind != kind) continue;
                const double top = y(static_cast<double>(stem.largest));
                if (stem.column) {
                    const double at = g.left + axis_.column(centre(stem.first_bin)) + 0.5;
                    line(at, g.bottom, at, top, "stroke-width=\"1\"", stem_title(stem));
                } else {
                    const double at = x(centre(stem.first_bin));
                    line(at, g.bottom, at, top, "data-hz=\"" + exact(centre(stem.first_bin)) + "\"",
                         stem_title(stem));
                }
            }
            out_ += "</g>\n";
        }
        out_ += "</g>\n";
    }

    void tones() {
        const ChartGeometry& g = geometry_;
        std::string labels;
        out_ += "<g class=\"zoom\" clip-path=\"url(#plot-area)\">\n";
        for (size_t i = 0; i < drawn_tones_.size(); ++i) {
            const ChartTone& tone = *drawn_tones_[i];
            const bool hit = tone.hit_count > 0;
            const double at = x(std::fabs(static_cast<double>(tone.frequency)));
            const std::string name = tone_name(static_cast<size_t>(tone.index));
            std::string title = name + ": " + format_general(tone.frequency, 0, 12) + " Hz, bin " +
                                std::to_string(tone.bin) + ", " +
                                (hit ? std::to_string(tone.hit_count) + " hit" + (tone.hit_count == 1 ? "" : "s")
                                     : std::string("clean"));
            for (size_t h = 0; h < tone.hits.size() && h < expressions_shown; ++h)
                title += "\n" + expression(tone.hits[h].component);
            if (tone.hit_count > static_cast<int64_t>(std::min(tone.hits.size(), expressions_shown)))
                title += "\nand " +
                         std::to_string(tone.hit_count -
                                        static_cast<int64_t>(std::min(tone.hits.size(), expressions_shown))) +
                         " more";
            const char* colour = hit ? hit_tone_colour : clean_tone_colour;
            line(at, g.top - 4, at, g.bottom,
                 std::string("stroke=\"") + colour + "\" stroke-width=\"" + (hit ? "2" : "1") +
                     "\" data-hz=\"" + exact(tone.frequency) + "\"",
                 title);
            // Four rows of labels, so that neighbours do not overlap.
            const double row = g.top - 12 - 14 * static_cast<double>(i % 4);
            const std::string words = hit ? name + " (" + std::to_string(tone.hit_count) + ")" : name;
            labels += "<text x=\"" + fixed(at) + "\" y=\"" + fixed(row) +
                      "\" font-size=\"11\" text-anchor=\"middle\" fill=\"" + colour + "\" data-hz=\"" +
                      exact(tone.frequency) + "\">" + xml_text(words) +
                      "</text>\n";
        }
        out_ += "</g>\n<g class=\"zoom\" clip-path=\"url(#label-area)\">\n" + labels + "</g>\n";
    }

    // Only what the chart holds: the kinds of its stems, the tones drawn
    // clean or hit, and their guard.
    void legend() {
        const ChartGeometry& g = geometry_;
        const double left = g.right + 24;
        static const char* const kind_words[stem_kinds] = {
            "tones and harmonics", "IM products, order 2", "IM products, order 3",
            "IM products, order 4", "IM products, order 5 and up", "IM products"};
        double row = g.top + 10;
        const auto entry = [&](const char* colour, const char* width, const std::string& words) {
            line(left, row, left + 22, row,
                 std::string("stroke=\"") + colour + "\" stroke-width=\"" + width + "\"");
            text(left + 30, row + 4, words, "font-size=\"12\" fill=\"#222222\"");
            row += 20;
        };
        bool kinds[stem_kinds] = {};
        for (const ChartStem& stem : chart_.stems) kinds[static_cast<int>(stem.kind)] = true;
        if (kinds[1] || kinds[2] || kinds[3] || kinds[4]) {
            text(left, row + 4, "colour: the lowest order in the bin", "font-size=\"11\" fill=\"#444444\"");
            row += 20;
        }
        for (int k = 0; k < stem_kinds; ++k)
            if (kinds[k]) entry(stem_colours[k], "3", kind_words[k]);
        const auto any_tone = [&](bool hit) {
            return std::any_of(drawn_tones_.begin(), drawn_tones_.end(),
                               [&](const ChartTone* tone) { return (tone->hit_count > 0) == hit; });
        };
        if (any_tone(false)) entry(clean_tone_colour, "1", "tone, clean");
        if (any_tone(true)) entry(hit_tone_colour, "2", "tone, hit (hits)");
        if (!drawn_tones_.empty()) {
            out_ += "<rect x=\"" + fixed(left) + "\" y=\"" + fixed(row - 6) +
                    "\" width=\"22\" height=\"12\" fill=\"#808080\" fill-opacity=\"0.2\"/>\n";
            text(left + 30, row + 4,
                 "guard band, \u00b1" + std::to_string(chart_.guard) + " bin" + (chart_.guard == 1 ? "" : "s"),
                 "font-size=\"12\" fill=\"#222222\"");
            row += 20;
        }
        if (chart_.by_column) {
            text(left, row + 4, "a stem for each pixel column,", "font-size=\"11\" fill=\"#444444\"");
            text(left, row + 18, "standing for " + std::to_string(chart_.occupied_bins) + " occupied bins",
                 "font-size=\"11\" fill=\"#444444\"");
        }
    }

    void notes() {
        double row = geometry_.height - 10;
        for (const std::string& note : chart_.notes) {
            text(geometry_.left, row, note, "font-size=\"11\" fill=\"#444444\"");
            row += 16;
        }
    }
};

}  // namespace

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

std::string chart_svg(const ChartData& chart, bool standalone) { return Plot(chart).render(standalone); }
