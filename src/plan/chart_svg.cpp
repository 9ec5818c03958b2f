#include "plan/chart_svg.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/converter/general_format.h"
#include "plan/expressions.h"
#include "plan/svg_numbers.h"

namespace {

class Plot {
public:
    explicit Plot(const ChartData& chart)
        : chart_(chart), frame_(ChartGeometry{}, chart.axis, chart.bin_width, chart.notes.size()) {
        int64_t largest = 1;
        for (const ChartStem& stem : chart.stems) largest = std::max(largest, stem.largest);
        largest_ = static_cast<double>(largest);
        // A tenth of a decade above the largest, and half a decade below 1,
        // so that a count of 1 still has a stem.
        y_top_ = std::log10(largest_) + 0.1;
        y_bottom_ = std::log10(0.5);
        for (const ChartTone& tone : chart.tones)
            if (chart.axis.shows(static_cast<double>(tone.frequency))) drawn_tones_.push_back(&tone);
    }

    std::string render(bool standalone) {
        frame_.begin(standalone);
        frame_.titles(chart_.title, chart_.subtitle);
        guard_bands();
        axes();
        stems();
        tones();
        legend();
        frame_.notes(chart_.notes);
        return frame_.finish();
    }

private:
    const ChartData& chart_;
    ChartFrame frame_;
    double largest_, y_top_, y_bottom_;
    std::vector<const ChartTone*> drawn_tones_;  // those in the axis's range

    double x(double hz) const { return frame_.x(hz); }

    double y(double count) const {
        const ChartGeometry& g = frame_.geometry();
        const double share = (std::log10(count) - y_bottom_) / (y_top_ - y_bottom_);
        return g.bottom - share * (g.bottom - g.top);
    }

    double centre(int bin) const { return static_cast<double>(bin * chart_.bin_width); }

    void guard_bands() {
        const ChartGeometry& g = frame_.geometry();
        const double width = static_cast<double>(chart_.bin_width);
        frame_.begin_zoom();
        for (const ChartTone* tone : drawn_tones_) {
            const double from = (tone->bin - static_cast<double>(chart_.guard) - 0.5) * width;
            const double to = (tone->bin + static_cast<double>(chart_.guard) + 0.5) * width;
            const double x0 = x(from);
            const double x1 = x(to);
            frame_.raw("<rect x=\"" + fixed(x0) + "\" y=\"" + fixed(g.top) + "\" width=\"" +
                       fixed(std::max(x1 - x0, 1.0)) + "\" height=\"" + fixed(g.bottom - g.top) +
                       "\" fill=\"#808080\" fill-opacity=\"0.2\" data-from=\"" + exact_number(from) +
                       "\" data-to=\"" + exact_number(to) + "\"/>\n");
        }
        frame_.end_group();
    }

    // Counts on a logarithmic scale: 1, 2 and 5 times the powers of ten,
    // or the powers alone when those would crowd.
    void axes() {
        std::vector<FrequencyTick> counts = steps_of_125(1, largest_);
        if (counts.size() > 12) {
            counts.clear();
            for (double count = 1; count <= largest_; count *= 10) counts.push_back({count, count});
        }
        std::vector<VerticalTick> ticks;
        for (const FrequencyTick& count : counts) ticks.push_back({y(count.hz), format_general(count.hz, 0, 15)});
        frame_.axes(ticks, "components in bin");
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
        const ChartGeometry& g = frame_.geometry();
        frame_.begin_zoom();
        for (int k = stem_kinds - 1; k >= 0; --k) {
            const StemKind kind = static_cast<StemKind>(k);
            const bool any = std::any_of(chart_.stems.begin(), chart_.stems.end(),
                                         [&](const ChartStem& stem) { return stem.kind == kind; });
            if (!any) continue;
            frame_.raw(std::string("<g stroke=\"") + stem_colours[k] + "\" stroke-width=\"1.5\">\n");
            for (const ChartStem& stem : chart_.stems) {
                if (stem.kind != kind) continue;
                const double top = y(static_cast<double>(stem.largest));
                if (stem.column) {
                    const double at = g.left + frame_.axis().column(centre(stem.first_bin)) + 0.5;
                    frame_.line(at, g.bottom, at, top, "stroke-width=\"1\"", stem_title(stem));
                } else {
                    const double at = x(centre(stem.first_bin));
                    frame_.line(at, g.bottom, at, top, "data-hz=\"" + exact_number(centre(stem.first_bin)) + "\"",
                                stem_title(stem));
                }
            }
            frame_.end_group();
        }
        frame_.end_group();
    }

    void tones() {
        const ChartGeometry& g = frame_.geometry();
        std::string labels;
        frame_.begin_zoom();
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
            frame_.line(at, g.top - 4, at, g.bottom,
                        std::string("stroke=\"") + colour + "\" stroke-width=\"" + (hit ? "2" : "1") +
                            "\" data-hz=\"" + exact_number(tone.frequency) + "\"",
                        title);
            labels += frame_.label_above(i, at, hit ? name + " (" + std::to_string(tone.hit_count) + ")" : name,
                                         colour, tone.frequency);
        }
        frame_.end_group();
        frame_.begin_zoom(true);
        frame_.raw(labels);
        frame_.end_group();
    }

    // Only what the chart holds: the kinds of its stems, the tones drawn
    // clean or hit, and their guard.
    void legend() {
        static const char* const kind_words[stem_kinds] = {
            "tones and harmonics", "IM products, order 2", "IM products, order 3",
            "IM products, order 4", "IM products, order 5 and up", "IM products"};
        bool kinds[stem_kinds] = {};
        for (const ChartStem& stem : chart_.stems) kinds[static_cast<int>(stem.kind)] = true;
        if (kinds[1] || kinds[2] || kinds[3] || kinds[4])
            frame_.legend_caption({"colour: the lowest order in the bin"});
        for (int k = 0; k < stem_kinds; ++k)
            if (kinds[k]) frame_.legend_line(stem_colours[k], "3", kind_words[k]);
        const auto any_tone = [&](bool hit) {
            return std::any_of(drawn_tones_.begin(), drawn_tones_.end(),
                               [&](const ChartTone* tone) { return (tone->hit_count > 0) == hit; });
        };
        if (any_tone(false)) frame_.legend_line(clean_tone_colour, "1", "tone, clean");
        if (any_tone(true)) frame_.legend_line(hit_tone_colour, "2", "tone, hit (hits)");
        if (!drawn_tones_.empty())
            frame_.legend_band("guard band, \u00b1" + std::to_string(chart_.guard) + " bin" +
                               (chart_.guard == 1 ? "" : "s"));
        if (chart_.by_column)
            frame_.legend_caption({"a stem for each pixel column,",
                                   "standing for " + std::to_string(chart_.occupied_bins) + " occupied bins"});
    }
};

}  // namespace

std::string chart_svg(const ChartData& chart, bool standalone) { return Plot(chart).render(standalone); }
