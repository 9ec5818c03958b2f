#include "plan/chart_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/bin_counts.h"
#include "core/component_census.h"
#include "core/general_format.h"
#include "core/spectrum.h"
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
// The bins ascend, so the columns they fall in never go down.
void make_stems(ChartData& chart) {
    const FrequencyAxis& axis = chart.axis;
    chart.by_column = chart.bins.size() > static_cast<size_t>(axis.columns());
    chart.stems.clear();
    const auto lone = [](ChartBin& bin) {
        return ChartStem{bin.bin, bin.bin, 1, bin.harmonics + bin.products, bin.harmonics,
                         bin.products, bin.kind, false, std::move(bin.expressions)};
    };
    for (size_t i = 0; i < chart.bins.size();) {
        size_t end = i + 1;
        if (chart.by_column) {
            const int column = axis.column(centre_of(chart.bins[i].bin, chart.bin_width));
            while (end < chart.bins.size() &&
                   axis.column(centre_of(chart.bins[end].bin, chart.bin_width)) == column)
                ++end;
        }
        if (end == i + 1) {
            chart.stems.push_back(lone(chart.bins[i]));
        } else {
            ChartStem stem{chart.bins[i].bin, chart.bins[end - 1].bin, static_cast<int64_t>(end - i),
                           0, 0, 0, chart.bins[i].kind, true, {}};
            for (size_t b = i; b < end; ++b) {
                const ChartBin& bin = chart.bins[b];
                stem.largest = std::max(stem.largest, bin.harmonics + bin.products);
                stem.harmonics += bin.harmonics;
                stem.products += bin.products;
                stem.kind = std::min(stem.kind, bin.kind);
            }
            chart.stems.push_back(std::move(stem));
        }
        i = end;
    }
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
    ChartData chart;
    chart.title = header;
    chart.subtitle = describe_settings(plan);
    chart.bin_width = Spectrum(plan).bin_width();
    chart.points = plan.points;
    chart.guard = plan.guard;
    chart.axis = axis;
    const Spectrum spectrum(plan);
    // The counts first; then, once it is known which bins stand alone,
    // their first expressions.  Listing every bin would keep expressions
    // for hundreds of thousands of bins at large FFT lengths, where only a
    // pixel column's worth are drawn.
    const Census census = take_census(plan, tones, nullptr, {});
    chart.problem = census.problem;
    for (int b = 1; b < static_cast<int>(census.bins.size()); ++b) {
        const BinCount& count = census.bins[static_cast<size_t>(b)];
        if (count.harmonics + count.products == 0 || !axis.shows(centre_of(b, chart.bin_width))) continue;
        chart.bins.push_back({b, count.harmonics, count.products, {}, kind_of_bin(count.harmonics, count.lowest_order)});
    }
    make_stems(chart);
    WantedBins wanted(spectrum.bins());
    for (ChartStem& stem : chart.stems)
        if (!stem.column) wanted.add(stem.first_bin);
    if (!wanted.empty()) {
        std::vector<size_t> place(static_cast<size_t>(spectrum.bins()), chart.stems.size());
        for (size_t s = 0; s < chart.stems.size(); ++s)
            if (!chart.stems[s].column) place[static_cast<size_t>(chart.stems[s].first_bin)] = s;
        take_census(plan, tones, &wanted, [&](const PlanComponent& c) {
            std::vector<std::string>& names = chart.stems[place[static_cast<size_t>(c.bin)]].expressions;
            names.push_back(expression(c));
            if (names.size() >= expressions_shown) wanted.remove(c.bin);
            return !wanted.empty();
        });
    }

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
    size_t offset = 0;
    chart.title = next_line(text, offset);
    int line_number = 1;
    int previous = 0;
    while (offset < text.size()) {
        const std::string line = next_line(text, offset);
        ++line_number;
        std::istringstream fields(line);
        std::string centre, harmonics, products, extra;
        ChartBin bin{0, 0, 0, {}, StemKind::harmonics};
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
        const long double position = frequency / chart.bin_width;
        bin.bin = static_cast<int>(std::lround(static_cast<double>(position)));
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
    make_stems(chart);
    return chart;
}
