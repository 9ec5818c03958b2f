#include "plan/chart_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "core/bin_counts.h"
#include "core/bin_rule.h"
#include "core/component_census.h"
#include "core/spectrum.h"
#include "core/general_format.h"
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

}  // namespace

ChartData chart_of_tones(const PlanSettings& plan, const std::string& header,
                         const std::vector<long double>& tones) {
    ChartData chart;
    chart.title = header;
    chart.subtitle = describe_settings(plan);
    chart.bin_width = bin_width_of(plan.run);
    chart.guard = plan.guard;
    const Spectrum spectrum(plan);
    // The first expressions of each bin but 0, which is no bin of the table.
    WantedBins wanted(spectrum.bins());
    for (int64_t b = 1; b < spectrum.bins(); ++b) wanted.add(b);
    std::map<int64_t, std::vector<std::string>> shown;
    const Census census = take_census(plan, tones, &wanted, [&](const PlanComponent& c) {
        std::vector<std::string>& names = shown[c.bin];
        names.push_back(expression(c));
        if (names.size() >= expressions_shown) wanted.remove(c.bin);
        return true;
    });
    chart.problem = census.problem;
    for (int64_t b = 1; b < static_cast<int64_t>(census.bins.size()); ++b) {
        const BinCount& count = census.bins[static_cast<size_t>(b)];
        if (count.harmonics + count.products == 0) continue;
        chart.bins.push_back({static_cast<int>(b), count.harmonics, count.products, std::move(shown[b])});
    }

    const CheckReport report = check_tones(plan, tones);
    for (size_t t = 0; t < tones.size(); ++t) {
        const ToneReport& tone = report.tones[t];
        if (tone.bin != no_bin && tone.bin != 0) {
            chart.tones.push_back({static_cast<int>(t), tone.frequency, static_cast<int>(tone.bin), tone.hits});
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

ChartData chart_of_table(const PlanSettings& plan, const std::string& text, std::string& error) {
    ChartData chart;
    chart.bin_width = bin_width_of(plan.run);
    chart.subtitle = "a table written by tonebins, drawn at rate " +
                     format_general(plan.run.sample_rate, 0, 10) + " Hz (bin width " +
                     format_general(chart.bin_width, 0, 10) + " Hz)";
    size_t offset = 0;
    chart.title = next_line(text, offset);
    int line_number = 1;
    while (offset < text.size()) {
        const std::string line = next_line(text, offset);
        ++line_number;
        std::istringstream fields(line);
        std::string centre, harmonics, products, extra;
        ChartBin bin{0, 0, 0, {}};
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
        if (!chart.bins.empty() && bin.bin <= chart.bins.back().bin) {
            error = "line " + std::to_string(line_number) + ": bin " + std::to_string(bin.bin) +
                    " does not follow bin " + std::to_string(chart.bins.back().bin) +
                    ": the rows of a .dad table ascend";
            return chart;
        }
        chart.bins.push_back(bin);
    }
    return chart;
}
