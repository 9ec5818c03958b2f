#include "plan/waveform_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plan/svg_numbers.h"
#include "plan/xml_text.h"

namespace {

std::string time_label(double ms) {
    char text[32];
    if (ms >= 1000)
        std::snprintf(text, sizeof text, "%g s", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%g ms", ms);
    return text;
}

std::string dbfs_label(double level) {
    char text[48];
    std::snprintf(text, sizeof text, "peak %.2f dBFS", level > 0 ? 20 * std::log10(level) : -HUGE_VAL);
    return text;
}

class Picture {
public:
    Picture(const std::vector<double>& period, const WaveformPicture& p) : period_(period), p_(p) {
        right_ = p.width - 40.0;
        bottom_ = p.height - 60.0;
    }

    std::string render() {
        out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        const std::string w = std::to_string(p_.width);
        const std::string h = std::to_string(p_.height);
        out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                "\" viewBox=\"0 0 " + w + " " + h + "\" font-family=\"sans-serif\">\n";
        out_ += "<rect x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
        text(left_, 30, p_.title, "font-size=\"18\" font-weight=\"bold\" fill=\"#222222\"");
        text(left_, 52, p_.subtitle, "font-size=\"12\" fill=\"#444444\"");
        axes();
        trace();
        out_ += "</svg>\n";
        return out_;
    }

private:
    const std::vector<double>& period_;
    const WaveformPicture& p_;
    double left_ = 80, right_, top_ = 80, bottom_;
    std::string out_;

    double x(double sample) const {
        return left_ + sample / static_cast<double>(period_.size()) * (right_ - left_);
    }
    double y(double value) const {
        const double share = (std::clamp(value, -1.0, 1.0) + 1) / 2;
        return bottom_ - share * (bottom_ - top_);
    }

    void text(double at_x, double at_y, const std::string& words, const std::string& attributes) {
        out_ += "<text x=\"" + fixed(at_x) + "\" y=\"" + fixed(at_y) + "\" " + attributes + ">" +
                xml_text(words) + "</text>\n";
    }
    void line(double x1, double y1, double x2, double y2, const std::string& attributes) {
        out_ += "<line x1=\"" + fixed(x1) + "\" y1=\"" + fixed(y1) + "\" x2=\"" + fixed(x2) +
                "\" y2=\"" + fixed(y2) + "\" " + attributes + "/>\n";
    }

    void axes() {
        const double ms = static_cast<double>(period_.size()) / p_.rate * 1000;
        const double step = nice_step(ms);
        for (double tick = 0; tick <= ms * (1 + 1e-9); tick += step) {
            const double at = left_ + tick / ms * (right_ - left_);
            line(at, top_, at, bottom_, "stroke=\"#e4e4e4\" stroke-width=\"1\"");
            line(at, bottom_, at, bottom_ + 5, "stroke=\"#222222\" stroke-width=\"1\"");
            text(at, bottom_ + 19, time_label(tick),
                 "font-size=\"11\" text-anchor=\"middle\" fill=\"#222222\"");
        }
        for (double value : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
            line(left_, y(value), right_, y(value), "stroke=\"#e4e4e4\" stroke-width=\"1\"");
            char label[16];
            std::snprintf(label, sizeof label, "%g", value);
            text(left_ - 8, y(value) + 4, label, "font-size=\"11\" text-anchor=\"end\" fill=\"#222222\"");
        }
        line(left_, bottom_, right_, bottom_, "stroke=\"#222222\" stroke-width=\"1\"");
        line(left_, top_, left_, bottom_, "stroke=\"#222222\" stroke-width=\"1\"");
        text((left_ + right_) / 2, bottom_ + 42, "time, one period",
             "font-size=\"12\" text-anchor=\"middle\" fill=\"#222222\"");
        const double middle = (top_ + bottom_) / 2;
        out_ += "<text x=\"24\" y=\"" + fixed(middle) +
                "\" font-size=\"12\" text-anchor=\"middle\" fill=\"#222222\" transform=\"rotate(-90 24 " +
                fixed(middle) + ")\">full scale</text>\n";
    }

    void trace() {
        double peak = 0;
        for (double v : period_) peak = std::max(peak, std::fabs(v));
        std::string path;
        const size_t columns = static_cast<size_t>(right_ - left_);
        if (period_.size() > columns) {
            // Each column from its least to its largest sample.
            for (size_t c = 0; c < columns; ++c) {
                const size_t first = c * period_.size() / columns;
                const size_t last = (c + 1) * period_.size() / columns;
                const auto range = std::minmax_element(period_.begin() + static_cast<std::ptrdiff_t>(first),
                                                       period_.begin() + static_cast<std::ptrdiff_t>(last));
                const double at = left_ + static_cast<double>(c) + 0.5;
                path += "M" + fixed(at) + " " + fixed(y(*range.second)) + "V" + fixed(y(*range.first));
            }
        } else {
            for (size_t n = 0; n <= period_.size(); ++n)
                path += (n == 0 ? "M" : "L") + fixed(x(static_cast<double>(n))) + " " +
                        fixed(y(period_[n % period_.size()]));
        }
        out_ += "<path d=\"" + path + "\" fill=\"none\" stroke=\"#0072B2\" stroke-width=\"1\"/>\n";
        for (double level : {peak, -peak})
            line(left_, y(level), right_, y(level),
                 "stroke=\"#D55E00\" stroke-width=\"1\" stroke-dasharray=\"6 4\"");
        text(right_, y(peak) - 6, dbfs_label(peak),
             "font-size=\"11\" text-anchor=\"end\" fill=\"#D55E00\"");
    }
};

}  // namespace

std::string waveform_svg(const std::vector<double>& period, const WaveformPicture& picture) {
    if (period.empty()) return "";
    return Picture(period, picture).render();
}
