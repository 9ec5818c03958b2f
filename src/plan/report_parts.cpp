#include "plan/report_parts.h"

#include <algorithm>
#include <cmath>

#include "core/converter/general_format.h"
#include "core/planner/fft_bins.h"
#include "plan/tone_files.h"
#include "platform/console.h"

namespace {

size_t display_width(const std::string& text) {
    size_t width = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    return width;
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string harmonics_text(const Settings& run) {
    const HarmonicSeries series = harmonic_series(run);
    if (!series.holds(series.first)) return "no harmonics";
    return std::string(run.odd_harmonic_order != 0 ? "odd harmonics " : "harmonics ") +
           std::to_string(series.first) + " to " + std::to_string(series.order);
}

}  // namespace

Table::Table(std::vector<bool> right) : right_(std::move(right)), widths_(right_.size(), 0) {}

void Table::add(std::vector<std::string> cells) {
    for (size_t i = 0; i < cells.size(); ++i) widths_[i] = std::max(widths_[i], display_width(cells[i]));
    rows_.push_back(std::move(cells));
}

std::string Table::row(size_t index, const std::string& indent) const {
    std::string line = indent;
    const std::vector<std::string>& cells = rows_[index];
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string padding(widths_[i] - display_width(cells[i]), ' ');
        if (i > 0) line += "  ";
        line += right_[i] ? padding + cells[i] : cells[i] + (i + 1 < cells.size() ? padding : "");
    }
    return line + "\n";
}

std::string dump(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string csv_row(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i > 0 ? "," : "") + csv_field(cells[i]);
    return line + "\r\n";
}

std::string tone_number(long double value) { return exact_decimal(static_cast<double>(value)); }

std::string component_number(long double value) { return format_general(value, 0, 12); }

std::string describe_settings(const PlanSettings& plan) {
    const Spectrum spectrum(plan);
    std::string text = "rate " + format_general(plan.run.sample_rate, 0, 10) + " Hz, " +
                       std::to_string(plan.points) + " points, bin width " +
                       format_general(spectrum.bin_width(), 0, 10) + " Hz, " + harmonics_text(plan.run) + ", ";
    if (plan.run.im_order < 2)
        text += "no IM products";
    else
        text += "IM order " + std::to_string(plan.run.im_order) +
                (plan.mixing == Mixing::all ? " of all tones" : " of pairs");
    if (plan.mixing == Mixing::pairs && plan.three_tone) text += ", three-tone products";
    if (plan.fold) text += ", folded";
    return text + ", guard " + std::to_string(plan.guard) + (plan.guard == 1 ? " bin" : " bins");
}

json settings_json(const PlanSettings& plan) {
    return {{"rate_hz", static_cast<double>(plan.run.sample_rate)},
            {"points", plan.points},
            {"bin_width_hz", static_cast<double>(Spectrum(plan).bin_width())},
            {"harmonics", plan.run.harmonic_order},
            {"odd_harmonics", plan.run.odd_harmonic_order},
            {"start", plan.run.start_harmonic},
            {"im", plan.run.im_order},
            {"mixing", mixing_name(plan.mixing)},
            {"three_tone", plan.three_tone},
            {"fold", plan.fold},
            {"guard", plan.guard}};
}

Spelling text_spelling() { return locale_is_utf8() ? Spelling::unicode : Spelling::ascii; }

json component_json(const PlanComponent& c) {
    json terms = json::array();
    for (const Term& term : c)
        terms.push_back({{"tone", term.tone},
                         {"name", tone_name(static_cast<size_t>(term.tone))},
                         {"multiplier", shown_multiplier(c, term)}});
    return {{"expression", expression(c)},
            {"terms", terms},
            {"order", c.order},
            {"frequency_hz", static_cast<double>(std::fabs(c.value))},
            {"bin", c.bin}};
}
