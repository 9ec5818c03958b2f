#include "plan/chart_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/general_format.h"
#include "plan/expressions.h"
#include "plan/xml_text.h"

namespace {

// Coordinates with two decimals in the C locale, so that the bytes never
// depend on the machine.
std::string fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// 20 Hz, 500 Hz, 2 kHz, 1.5 MHz.
std::string frequency_label(double hz) {
    static const char* const units[] = {"Hz", "kHz", "MHz", "GHz"};
    int unit = 0;
    while (unit < 3 && std::fabs(hz) >= 1000) {
        hz /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g %s", hz, units[unit]);
    return text;
}

// 1, 2 and 5 times the powers of ten from low to high.
std::vector<double> steps_of_125(double low, double high) {
    std::vector<double> ticks;
    for (int exponent = static_cast<int>(std::floor(std::log10(low))) - 1;
         exponent <= static_cast<int>(std::ceil(std::log10(high))); ++exponent)
        for (double mantissa : {1.0, 2.0, 5.0}) {
            const double tick = mantissa * std::pow(10.0, exponent);
            if (tick >= low * (1 - 1e-9) && tick <= high * (1 + 1e-9)) ticks.push_back(tick);
        }
    return ticks;
}

// A step of 1, 2 or 5 times a power of ten that cuts high into about eight.
double nice_step(double high) {
    const double rough = high / 8;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double mantissa : {1.0, 2.0, 5.0})
        if (mantissa * power >= rough) return mantissa * power;
    return 10 * power;
}

class Plot {
public:
    Plot(const ChartData& chart, bool linear) : chart_(chart), linear_(linear) {
        nyquist_ = static_cast<double>(chart.bin_width * 8192);
        low_ = static_cast<double>(chart.bin_width);
        int64_t largest = 1;
        for (const ChartBin& bin : chart.bins)
            largest = std::max({largest, bin.harmonics, bin.products});
        largest_ = static_cast<double>(largest);
        // A tenth of a decade above the largest, and half a decade below 1,
        // so that a count of 1 still has a stem.
        y_top_ = std::log10(largest_) + 0.1;
        y_bottom_ = std::log10(0.5);
    }

    std::string render(bool standalone) {
        out_.clear();
        if (standalone) out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        const ChartGeometry& g = geometry_;
        out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(g.width) +
                "\" height=\"" + std::to_string(height()) + "\" viewBox=\"0 0 " +
                std::to_string(g.width) + " " + std::to_string(height()) +
                "\" font-family=\"sans-serif\">\n";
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
    const bool linear_;
    ChartGeometry geometry_;
    double nyquist_, low_, largest_, y_top_, y_bottom_;
    std::string out_;

    int height() const {
        return geometry_.height + 16 * static_cast<int>(chart_.notes.size());
    }

    double x(double hz) const {
        const ChartGeometry& g = geometry_;
        double share;
        if (linear_) {
            share = hz / nyquist_;
        } else {
            const double clamped = std::max(hz, low_);
            share = (std::log10(clamped) - std::log10(low_)) / (std::log10(nyquist_) - std::log10(low_));
        }
        return g.left + std::clamp(share, 0.0, 1.0) * (g.right - g.left);
    }

    double y(double count) const {
        const ChartGeometry& g = geometry_;
        const double share = (std::log10(count) - y_bottom_) / (y_top_ - y_bottom_);
        return g.bottom - share * (g.bottom - g.top);
    }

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

    void titles() {
        text(geometry_.left, 32, chart_.title, "font-size=\"18\" font-weight=\"bold\" fill=\"#222222\"");
        text(geometry_.left, 54, chart_.subtitle, "font-size=\"12\" fill=\"#444444\"");
    }

    void guard_bands() {
        const ChartGeometry& g = geometry_;
        const double width = static_cast<double>(chart_.bin_width);
        for (const ChartTone& tone : chart_.tones) {
            const double x0 = x((tone.bin - static_cast<double>(chart_.guard) - 0.5) * width);
            const double x1 = x((tone.bin + static_cast<double>(chart_.guard) + 0.5) * width);
            out_ += "<rect x=\"" + fixed(x0) + "\" y=\"" + fixed(g.top) + "\" width=\"" +
                    fixed(std::max(x1 - x0, 1.0)) + "\" height=\"" + fixed(g.bottom - g.top) +
                    "\" fill=\"#808080\" fill-opacity=\"0.2\"/>\n";
        }
    }

    void axes() {
        const ChartGeometry& g = geometry_;
        std::vector<double> ticks;
        if (linear_) {
            const double step = nice_step(nyquist_);
            for (double tick = 0; tick <= nyquist_ * (1 + 1e-9); tick += step) ticks.push_back(tick);
        } else {
            ticks = steps_of_125(low_, nyquist_);
        }
        for (double tick : ticks) {
            line(x(tick), g.top, x(tick), g.bottom, "stroke=\"#e4e4e4\" stroke-width=\"1\"");
            line(x(tick), g.bottom, x(tick), g.bottom + 5, "stroke=\"#222222\" stroke-width=\"1\"");
            text(x(tick), g.bottom + 19, frequency_label(tick),
                 "font-size=\"11\" text-anchor=\"middle\" fill=\"#222222\"");
        }
        std::vector<double> counts = steps_of_125(1, largest_);
        if (counts.size() > 12) {
            counts.clear();
            for (double count = 1; count <= largest_; count *= 10) counts.push_back(count);
        }
        for (double count : counts) {
            line(g.left, y(count), g.right, y(count), "stroke=\"#e4e4e4\" stroke-width=\"1\"");
            line(g.left - 5, y(count), g.left, y(count), "stroke=\"#222222\" stroke-width=\"1\"");
            text(g.left - 8, y(count) + 4, format_general(count, 0, 15),
                 "font-size=\"11\" text-anchor=\"end\" fill=\"#222222\"");
        }
        line(g.left, g.bottom, g.right, g.bottom, "stroke=\"#222222\" stroke-width=\"1\"");
        line(g.left, g.top, g.left, g.bottom, "stroke=\"#222222\" stroke-width=\"1\"");
        text((g.left + g.right) / 2, g.bottom + 42,
             linear_ ? "frequency" : "frequency (logarithmic)",
             "font-size=\"12\" text-anchor=\"middle\" fill=\"#222222\"");
        const double middle = (g.top + g.bottom) / 2;
        out_ += "<text x=\"28\" y=\"" + fixed(middle) +
                "\" font-size=\"12\" text-anchor=\"middle\" fill=\"#222222\" "
                "transform=\"rotate(-90 28 " + fixed(middle) + ")\">components in bin</text>\n";
    }

    std::string bin_title(const ChartBin& bin) const {
        std::string title = "bin " + std::to_string(bin.bin) + ", " +
                            format_general(bin.bin * chart_.bin_width, 0, 12) +
                            " Hz\nharmonics and tones: " + std::to_string(bin.harmonics) +
                            ", IM products: " + std::to_string(bin.products);
        for (const std::string& expression : bin.expressions) title += "\n" + expression;
        const int64_t total = bin.harmonics + bin.products;
        if (!bin.expressions.empty() && total > static_cast<int64_t>(bin.expressions.size()))
            title += "\nand " + std::to_string(total - static_cast<int64_t>(bin.expressions.size())) +
                     " more";
        return title;
    }

    // IM products first, then the harmonics over them, each kind half a
    // stroke to its side of the bin, so that a bin of both shows both.
    void stems() {
        const ChartGeometry& g = geometry_;
        for (const bool harmonics : {false, true}) {
            out_ += std::string("<g stroke=\"") + (harmonics ? harmonic_colour : product_colour) +
                    "\" stroke-width=\"1.5\">\n";
            for (const ChartBin& bin : chart_.bins) {
                const int64_t count = harmonics ? bin.harmonics : bin.products;
                if (count == 0) continue;
                const double at = x(static_cast<double>(bin.bin * chart_.bin_width)) +
                                  (harmonics ? -0.75 : 0.75);
                line(at, g.bottom, at, y(static_cast<double>(count)), "", bin_title(bin));
            }
            out_ += "</g>\n";
        }
    }

    void tones() {
        const ChartGeometry& g = geometry_;
        for (size_t i = 0; i < chart_.tones.size(); ++i) {
            const ChartTone& tone = chart_.tones[i];
            const bool hit = !tone.hits.empty();
            const double at = x(std::fabs(static_cast<double>(tone.frequency)));
            const std::string name = "F" + std::to_string(tone.index + 1);
            std::string title = name + ": " + format_general(tone.frequency, 0, 12) + " Hz, bin " +
                                std::to_string(tone.bin) + ", " +
                                (hit ? std::to_string(tone.hits.size()) + " hit" +
                                           (tone.hits.size() == 1 ? "" : "s")
                                     : std::string("clean"));
            for (size_t h = 0; h < tone.hits.size() && h < expressions_shown; ++h)
                title += "\n" + expression(tone.hits[h].component);
            const char* colour = hit ? hit_tone_colour : clean_tone_colour;
            line(at, g.top - 4, at, g.bottom,
                 std::string("stroke=\"") + colour + "\" stroke-width=\"" + (hit ? "2" : "1") + "\"",
                 title);
            // Four rows of labels, so that neighbours do not overlap.
            const double row = g.top - 12 - 14 * static_cast<double>(i % 4);
            text(at, row, hit ? name + " (" + std::to_string(tone.hits.size()) + ")" : name,
                 std::string("font-size=\"11\" text-anchor=\"middle\" fill=\"") + colour + "\"");
        }
    }

    void legend() {
        const ChartGeometry& g = geometry_;
        const double left = g.right + 24;
        const std::string guard = "guard band, \u00b1" + std::to_string(chart_.guard) + " bin" +
                                  (chart_.guard == 1 ? "" : "s");
        struct Entry {
            const char* colour;
            const char* width;
            std::string words;
        };
        const Entry entries[] = {{harmonic_colour, "3", "harmonics and tones"},
                                 {product_colour, "3", "IM products"},
                                 {clean_tone_colour, "1", "tone, clean"},
                                 {hit_tone_colour, "2", "tone, hit (hits)"}};
        double row = g.top + 10;
        for (const Entry& entry : entries) {
            line(left, row, left + 22, row,
                 std::string("stroke=\"") + entry.colour + "\" stroke-width=\"" + entry.width + "\"");
            text(left + 30, row + 4, entry.words, "font-size=\"12\" fill=\"#222222\"");
            row += 20;
        }
        out_ += "<rect x=\"" + fixed(left) + "\" y=\"" + fixed(row - 6) +
                "\" width=\"22\" height=\"12\" fill=\"#808080\" fill-opacity=\"0.2\"/>\n";
        text(left + 30, row + 4, guard, "font-size=\"12\" fill=\"#222222\"");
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

std::string chart_svg(const ChartData& chart, bool linear, bool standalone) {
    return Plot(chart, linear).render(standalone);
}
