#include "plan/chart_data.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "core/bin_counts.h"
#include "core/bin_rule.h"
#include "core/general_format.h"
#include "plan/report.h"
#include "plan/tone_files.h"

namespace {

bool counts_as_harmonic(ComponentForm form) {
    return form == ComponentForm::tone || form == ComponentForm::harmonic;
}

// One line of text, its line end gone.
std::string first_line(const std::string& text, size_t& rest) {
    const size_t end = text.find('\n');
    rest = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(0, end);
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
    std::map<int, ChartBin> bins;
    for_each_component(plan, tones, [&](const PlanComponent& c) {
        if (c.bin == 0) return;  // 0 Hz is no bin of the table
        ChartBin& bin = bins.try_emplace(c.bin, ChartBin{c.bin, 0, 0, {}}).first->second;
        ++(counts_as_harmonic(c.form) ? bin.harmonics : bin.products);
        if (bin.expressions.size() < expressions_shown) bin.expressions.push_back(expression(c));
    });
    for (auto& entry : bins) chart.bins.push_back(std::move(entry.second));

    const CheckReport report = check_tones(plan, tones);
    for (size_t t = 0; t < tones.size(); ++t) {
        const ToneReport& tone = report.tones[t];
        if (tone.bin != dropped_bin && tone.bin != 0) {
            chart.tones.push_back({static_cast<int>(t), tone.frequency, tone.bin, tone.hits});
        } else if (!std::isfinite(tone.frequency)) {
            chart.notes.push_back(tone_name(t) + " is not a finite frequency (" +
                                  hz_text(tone.frequency) + ") and is not drawn");
        } else {
            chart.notes.push_back(tone_name(t) + " at " + hz_text(tone.frequency) +
                                  " lies outside the bins 1 to 8191 and is not drawn");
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
    size_t rest = 0;
    chart.title = first_line(text, rest);
    int line_number = 1;
    while (rest < text.size()) {
        size_t used = 0;
        const std::string line = first_line(text.substr(rest), used);
        rest += used;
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
        bin.bin = tone_bin(frequency, chart.bin_width);
        if (bin.bin < 1 || bin.bin >= bin_count) {
            error = "line " + std::to_string(line_number) + ": " + hz_text(frequency) +
                    " lies outside the bins 1 to 8191 at this rate";
            return chart;
        }
        chart.bins.push_back(bin);
    }
    return chart;
}
