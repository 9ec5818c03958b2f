#include "plan/chart_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "core/converter/bin_counts.h"
#include "core/converter/bin_rule.h"
#include "core/converter/general_format.h"
#include "core/planner/component_census.h"
#include "core/planner/fft_bins.h"
#include "plan/expressions.h"
#include "plan/report_parts.h"
#include "plan/tone_files.h"

namespace {

// The line that starts at offset, its line end gone; offset moves past it.
std::string next_line(const std::string& text, size_t& offset) {
    const size_t end = std::min(text.find('\n', offset), text.size());
    std::string line = text.substr(offset, end - offset);
    offset = end < text.size() ? end + 1 : end;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A count as the table prints it: a whole number of 0 or more.
bool read_count(const std::string& field, int64_t& count) {
    char* end = nullptr;
    const double value = std::strtod(field.c_str(), &end);
    while (*end == ' ') ++end;
    if (end == field.c_str() || *end != '\0' || !(value >= 0) || value > 9e18 ||
        value != std::floor(value))
        return false;
    count = static_cast<int64_t>(value);
    return true;
}

double centre_of(int bin, long double bin_width) {
    return static_cast<double>(static_cast<long double>(bin) * bin_width);
}

// One stem per bin when the plot has a column for each; else one per
// pixel column, a column holding a single bin keeping that bin's stem.
// The bins come in ascending order, so the columns they fall in never go
// down.
class StemBuilder {
public:
    StemBuilder(const ChartData& chart, std::vector<ChartStem>& stems)
        : axis_(chart.axis), bin_width_(chart.bin_width), by_column_(chart.by_column), stems_(stems) {}
    void add(int bin, int64_t harmonics, int64_t products, StemKind kind) {
        const int column = by_column_ ? axis_.column(centre_of(bin, bin_width_)) : 0;
        if (!by_column_ || open_.bins == 0 || column != column_) {
            flush();
            column_ = column;
            open_ = ChartStem{bin, bin, 0, 0, 0, 0, kind, false, {}};
        }
        open_.last_bin = bin;
        ++open_.bins;
        open_.largest = std::max(open_.largest, harmonics + products);
        open_.harmonics += harmonics;
        open_.products += products;
        open_.kind = std::min(open_.kind, kind);
    }

    // The last stem, once every bin is in.
    void finish() { flush(); }

private:
    const FrequencyAxis& axis_;
    const long double bin_width_;
    const bool by_column_;
    std::vector<ChartStem>& stems_;
    ChartStem open_{0, 0, 0, 0, 0, 0, StemKind::harmonics, false, {}};  // the stem being gathered
    int column_ = 0;

    void flush() {
        if (open_.bins == 0) return;
        open_.column = open_.bins > 1;
        stems_.push_back(std::move(open_));
        open_.bins = 0;
    }
};

// The stems of every occupied bin in the axis's range, from the census.
void stems_of_census(ChartData& chart, const PlanSettings& plan, const std::vector<long double>& tones) {
    const Census census = take_census(plan, tones, nullptr, {});
    chart.problem = census.problem;
    const auto shown = [&](int b) {
        const BinCount& count = census.bins[static_cast<size_t>(b)];
        return count.harmonics + count.products > 0 && chart.axis.shows(centre_of(b, chart.bin_width));
    };
    const int bins = static_cast<int>(census.bins.size());
    for (int b = 1; b < bins; ++b) chart.occupied_bins += shown(b);
    chart.by_column = chart.occupied_bins > chart.axis.columns();
    StemBuilder stems(chart, chart.stems);
    for (int b = 1; b < bins; ++b) {
        const BinCount& count = census.bins[static_cast<size_t>(b)];
        if (shown(b)) stems.add(b, count.harmonics, count.products, kind_of_bin(count.harmonics, count.lowest_order));
    }
    stems.finish();
}

// The first expressions of each bin that has a stem of its own.
void list_expressions(ChartData& chart, const PlanSettings& plan, const std::vector<long double>& tones) {
    WantedBins wanted(Spectrum(plan).bins());
    for (const ChartStem& stem : chart.stems)
        if (!stem.column) wanted.add(stem.first_bin);
    if (wanted.empty()) return;
    // The stems ascend, so a bin's is found by halving.
    const auto stem_of = [&](int64_t bin) -> ChartStem& {
        return *std::lower_bound(chart.stems.begin(), chart.stems.end(), bin,
                                 [](const ChartStem& stem, int64_t b) { return stem.last_bin < b; });
    };
    take_census(plan, tones, &wanted, [&](const PlanComponent& c) {
        std::vector<std::string>& names = stem_of(c.bin).expressions;
        names.push_back(expression(c));
        if (names.size() >= expressions_shown) wanted.remove(c.bin);
        return !wanted.empty();
    });
}

}  // namespace

StemKind kind_of_bin(int64_t harmonics, uint32_t lowest_order) {
    if (harmonics > 0 || lowest_order < 2) return StemKind::harmonics;
    switch (lowest_order) {
        case 2: return StemKind::order2;
        case 3: return StemKind::order3;
        case 4: return StemKind::order4;
        default: return StemKind::order5_up;
    }
}

FrequencyAxis::FrequencyAxis(double low, double high, bool linear, const ChartGeometry& geometry)
    : low_(low), high_(high), linear_(linear), left_(geometry.left), right_(geometry.right) {}

double FrequencyAxis::x(double hz) const {
    double share;
    if (linear_) {
        share = (hz - low_) / (high_ - low_);
    } else {
        share = hz > 0 ? (std::log10(hz) - std::log10(low_)) / (std::log10(high_) - std::log10(low_)) : -1;
    }
    return left_ + std::clamp(share, -1.0, 2.0) * (right_ - left_);
}

int FrequencyAxis::columns() const { return std::max(1, static_cast<int>(right_ - left_)); }

int FrequencyAxis::column(double hz) const {
    const double at = std::floor(x(hz) - left_);
    return static_cast<int>(std::clamp(at, 0.0, static_cast<double>(columns() - 1)));
}

FrequencyAxis chart_axis(const ChartView& view, long double bin_width, uint32_t points, std::string& error) {
    const double nyquist = static_cast<double>(bin_width * (points / 2));
    // A logarithmic axis cannot reach 0 Hz; it starts at bin 1, the first
    // drawn, unless asked to start higher.
    const double first = view.linear ? 0 : static_cast<double>(bin_width);
    const double low = view.from_hz && (view.linear || *view.from_hz > 0) ? *view.from_hz : first;
    const double high = view.to_hz ? *view.to_hz : nyquist;
    error.clear();
    // The axis's ticks and labels take logarithms of its ends: of a bin
    // width below the normal doubles, they are no numbers to draw with
    // (and the log of 0, at the rate of 1e-320, is no integer to step by).
    if (!std::isnormal(static_cast<double>(bin_width))) {
        error = "a rate of " + format_general(bin_width * points, 0, 9) + " Hz over " + std::to_string(points) +
                " points makes bins of " + format_general(bin_width, 0, 9) +
                " Hz, too narrow to draw: a chart takes bins of " +
                format_general(std::numeric_limits<double>::min(), 0, 9) + " Hz or more";
        return FrequencyAxis();
    }
    // And a rate that a long double holds but a double does not (a record's
    // rate=1e309) leaves the axis's end at infinity.
    if (!std::isfinite(nyquist) || !std::isfinite(2 * nyquist)) {
        error = "a rate of " + format_general(bin_width * points, 0, 9) + " Hz over " + std::to_string(points) +
                " points is too high to draw: a chart's frequencies are doubles, up to " +
                format_general(std::numeric_limits<double>::max() / 2, 0, 9) + " Hz at the Nyquist frequency";
        return FrequencyAxis();
    }
    if (!(low < high)) {
        error = view.from_hz ? "--from " + format_general(low, 0, 12) + " Hz lies at or above the end of the axis, " +
                                   format_general(high, 0, 12) + " Hz"
                             : "--to " + format_general(high, 0, 12) + " Hz lies at or below the start of the axis, " +
                                   format_general(low, 0, 12) + " Hz";
    }
    return FrequencyAxis(low, high, view.linear, ChartGeometry{});
}

ChartData chart_of_tones(const PlanSettings& plan, const std::string& header,
                         const std::vector<long double>& tones, const FrequencyAxis& axis) {
    const Spectrum spectrum(plan);
    ChartData chart;
    chart.title = header;
    chart.subtitle = describe_settings(plan);
    chart.bin_width = spectrum.bin_width();
    chart.points = plan.points;
    chart.guard = plan.guard;
    chart.axis = axis;
    // The counts first; then, once it is known which bins stand alone,
    // their first expressions.  Listing every bin would keep expressions
    // for hundreds of thousands of bins at large FFT lengths, where only a
    // pixel column's worth are drawn.  Each census is gone before the next
    // is taken: at the longest FFTs each holds hundreds of megabytes.
    stems_of_census(chart, plan, tones);
    if (chart.problem == ComponentProblem::none) list_expressions(chart, plan, tones);
    const CheckReport report = check_tones(plan, tones);
    for (size_t t = 0; t < tones.size(); ++t) {
        const ToneReport& tone = report.tones[t];
        if (tone.bin != no_bin && tone.bin != 0) {
            chart.tones.push_back({static_cast<int>(t), tone.frequency, static_cast<int>(tone.bin),
                                   tone.centre_bin != no_bin, tone.nearest_centre, tone.hits, tone.hit_count});
        } else if (!std::isfinite(tone.frequency)) {
            chart.notes.push_back(tone_name(t) + " is not a finite frequency (" +
                                  hz_text(tone.frequency) + ") and is not drawn");
        } else {
            chart.notes.push_back(tone_name(t) + " at " + hz_text(tone.frequency) +
                                  " lies outside the bins 1 to " + std::to_string(spectrum.last_bin()) +
                                  " and is not drawn");
        }
    }
    return chart;
}

ChartData chart_of_table(const PlanSettings& plan, const std::string& text, std::string& error,
                         const std::optional<FrequencyAxis>& axis) {
    ChartData chart;
    chart.bin_width = bin_width_of(plan.run);
    chart.points = default_points;
    chart.axis = axis ? *axis
                      : FrequencyAxis(static_cast<double>(chart.bin_width),
                                      static_cast<double>(chart.bin_width * (default_points / 2)), false,
                                      ChartGeometry{});
    chart.subtitle = "a table written by tonebins, drawn at rate " +
                     format_general(plan.run.sample_rate, 0, 10) + " Hz (bin width " +
                     format_general(chart.bin_width, 0, 10) + " Hz)";
    // tonebins leaves its table empty when it could not read the .daf:
    // nothing to draw, not a chart of no components.
    if (text.empty()) {
        error = "is empty, without the title line a .dad table begins with";
        return chart;
    }
    size_t offset = 0;
    chart.title = next_line(text, offset);
    int line_number = 1;
    int previous = 0;
    while (offset < text.size()) {
        const std::string line = next_line(text, offset);
        ++line_number;
        std::istringstream fields(line);
        std::string centre, harmonics, products, extra;
        ChartBin bin{0, 0, 0, StemKind::harmonics};
        const bool three = std::getline(fields, centre, ',') && std::getline(fields, harmonics, ',') &&
                           std::getline(fields, products, ',') && !std::getline(fields, extra, ',');
        char* end = nullptr;
        const double frequency = three ? std::strtod(centre.c_str(), &end) : 0;
        const bool numbers = three && end != centre.c_str() && *end == '\0' &&
                             std::isfinite(frequency) && frequency > 0 &&
                             read_count(harmonics, bin.harmonics) && read_count(products, bin.products);
        if (!numbers) {
            error = "line " + std::to_string(line_number) + ": not a bin line of a .dad table";
            return chart;
        }
        bin.bin = tone_bin(frequency, chart.bin_width);
        if (bin.bin < 1 || bin.bin >= bin_count) {
            error = "line " + std::to_string(line_number) + ": " + hz_text(frequency) +
                    " lies outside the bins 1 to 8191 at this rate";
            return chart;
        }
        // The table lists each bin once, in ascending order.
        if (bin.bin <= previous) {
            error = "line " + std::to_string(line_number) + ": bin " + std::to_string(bin.bin) +
                    " does not follow bin " + std::to_string(previous) +
                    ": the rows of a .dad table ascend";
            return chart;
        }
        previous = bin.bin;
        // The table does not say the products' orders.
        bin.kind = bin.harmonics > 0 ? StemKind::harmonics : StemKind::products_of_unknown_order;
        if (chart.axis.shows(centre_of(bin.bin, chart.bin_width)) && bin.harmonics + bin.products > 0)
            chart.bins.push_back(bin);
    }
    chart.occupied_bins = static_cast<int64_t>(chart.bins.size());
    chart.by_column = chart.occupied_bins > chart.axis.columns();
    StemBuilder stems(chart, chart.stems);
    for (const ChartBin& bin : chart.bins) stems.add(bin.bin, bin.harmonics, bin.products, bin.kind);
    stems.finish();
    return chart;
}
