#include "plan/report.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/general_format.h"
#include "plan/tone_files.h"

namespace {

using json = nlohmann::ordered_json;

// A tone: the shortest decimal of its double, which reads back as it.
std::string number(long double value) { return exact_decimal(static_cast<double>(value)); }

// A component, formed in extended precision: twelve digits, enough for a
// bin centre, and no noise from the last bits.
std::string component_number(long double value) { return format_general(value, 0, 12); }

std::string percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f %%", value);
    return text;
}

// The columns a terminal shows: UTF-8 continuation bytes take none.
size_t display_width(const std::string& text) {
    size_t width = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++width;
    return width;
}

// Rows of cells in aligned columns, two spaces apart: text to the left,
// numbers to the right.
class Table {
public:
    explicit Table(std::vector<bool> right) : right_(std::move(right)), widths_(right_.size(), 0) {}

    void add(std::vector<std::string> cells) {
        for (size_t i = 0; i < cells.size(); ++i)
            widths_[i] = std::max(widths_[i], display_width(cells[i]));
        rows_.push_back(std::move(cells));
    }

    std::string row(size_t index, const std::string& indent = "") const {
        std::string line = indent;
        const std::vector<std::string>& cells = rows_[index];
        for (size_t i = 0; i < cells.size(); ++i) {
            const std::string padding(widths_[i] - display_width(cells[i]), ' ');
            if (i > 0) line += "  ";
            line += right_[i] ? padding + cells[i] : cells[i] + (i + 1 < cells.size() ? padding : "");
        }
        return line + "\n";
    }

    size_t size() const { return rows_.size(); }

private:
    std::vector<bool> right_;
    std::vector<size_t> widths_;
    std::vector<std::vector<std::string>> rows_;
};

std::string harmonics_text(const Settings& run) {
    const HarmonicSeries series = harmonic_series(run);
    if (series.order == 0 || series.first > series.order) return "no harmonics";
    return std::string(series.odd ? "odd harmonics " : "harmonics ") +
           std::to_string(series.first) + " to " + std::to_string(series.order);
}

json settings_json(const PlanSettings& plan) {
    return {{"rate", static_cast<double>(plan.run.sample_rate)},
            {"bin_width", static_cast<double>(bin_width_of(plan.run))},
            {"harmonics", plan.run.harmonic_order},
            {"odd_harmonics", plan.run.odd_harmonic_order},
            {"start", plan.run.start_harmonic},
            {"im", plan.run.im_order},
            {"guard", plan.guard},
            {"three_tone", plan.three_tone}};
}

json hit_json(const Hit& hit) {
    return {{"component", expression(hit.component)},
            {"order", hit.component.order},
            {"frequency", static_cast<double>(std::fabs(hit.component.value))},
            {"bin", hit.component.bin},
            {"distance", hit.distance}};
}

json hits_json(const ToneReport& tone) {
    json hits = json::array();
    for (const Hit& hit : tone.hits) hits.push_back(hit_json(hit));
    return hits;
}

json summary_json(const CheckReport& report) {
    return {{"tones", report.tones.size()},
            {"clean", report.clean_tones},
            {"hit", report.hit_tones},
            {"components_hitting", report.components_hitting}};
}

// Any bytes in, valid JSON out: invalid UTF-8 becomes U+FFFD.
std::string dump(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string csv_row(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i > 0 ? "," : "") + csv_field(cells[i]);
    return line + "\r\n";
}

std::vector<std::string> hit_cells(const Hit& hit) {
    return {expression(hit.component), std::to_string(hit.component.order),
            component_number(std::fabs(hit.component.value)), std::to_string(hit.component.bin),
            std::to_string(hit.distance)};
}

// The hits of each tone under it, in a table of their own, indented.
std::string hits_text(const CheckReport& report, const std::vector<std::vector<std::string>>& tones,
                      Table& tone_table) {
    Table hit_table({false, true, true, true, true});
    hit_table.add({"component", "order", "frequency Hz", "bin", "distance"});
    for (const ToneReport& tone : report.tones)
        for (const Hit& hit : tone.hits) hit_table.add(hit_cells(hit));
    std::string text = tone_table.row(0);
    size_t next_hit = 1;
    for (size_t t = 0; t < tones.size(); ++t) {
        text += tone_table.row(t + 1);
        if (report.tones[t].hits.empty()) continue;
        if (next_hit == 1) text += hit_table.row(0, "      ");
        for (size_t h = 0; h < report.tones[t].hits.size(); ++h) text += hit_table.row(next_hit++, "      ");
    }
    return text;
}

std::string summary_text(const CheckReport& report) {
    return std::to_string(report.tones.size()) + " tones: " + std::to_string(report.clean_tones) +
           " clean, " + std::to_string(report.hit_tones) + " hit; " +
           std::to_string(report.components_hitting) + " component" +
           (report.components_hitting == 1 ? "" : "s") + " hitting\n";
}

std::string hit_count(const ToneReport& tone) {
    return tone.hits.empty() ? "clean" : std::to_string(tone.hits.size());
}

std::string check_text(const std::string& header, const PlanSettings& plan,
                       const CheckReport& report) {
    Table tones({false, true, true, true});
    tones.add({"tone", "frequency Hz", "bin", "hits"});
    std::vector<std::vector<std::string>> rows;
    for (size_t t = 0; t < report.tones.size(); ++t) {
        const ToneReport& tone = report.tones[t];
        rows.push_back({tone_name(t), number(tone.frequency), std::to_string(tone.bin), hit_count(tone)});
        tones.add(rows.back());
    }
    return header + "\n" + describe_settings(plan) + "\n\n" + hits_text(report, rows, tones) + "\n" +
           summary_text(report);
}

std::string check_json(const std::string& header, const PlanSettings& plan,
                       const CheckReport& report) {
    json tones = json::array();
    for (size_t t = 0; t < report.tones.size(); ++t) {
        const ToneReport& tone = report.tones[t];
        tones.push_back({{"tone", tone_name(t)},
                         {"frequency", static_cast<double>(tone.frequency)},
                         {"bin", tone.bin},
                         {"hits", hits_json(tone)}});
    }
    return dump({{"header", header},
                 {"settings", settings_json(plan)},
                 {"tones", tones},
                 {"summary", summary_json(report)}});
}

std::string check_csv(const CheckReport& report) {
    std::string text = csv_row(
        {"tone", "tone_frequency", "tone_bin", "component", "order", "frequency", "bin", "distance"});
    for (size_t t = 0; t < report.tones.size(); ++t) {
        const ToneReport& tone = report.tones[t];
        const std::vector<std::string> lead{tone_name(t), number(tone.frequency),
                                            std::to_string(tone.bin)};
        if (tone.hits.empty()) text += csv_row({lead[0], lead[1], lead[2], "", "", "", "", ""});
        for (const Hit& hit : tone.hits) {
            std::vector<std::string> cells = lead;
            for (std::string& cell : hit_cells(hit)) cells.push_back(cell);
            text += csv_row(cells);
        }
    }
    return text;
}

// Which tone has the largest deviation.
size_t furthest(const SearchResult& result) {
    size_t worst = 0;
    for (size_t t = 0; t < result.tones.size(); ++t)
        if (std::fabs(result.tones[t].deviation) > std::fabs(result.tones[worst].deviation)) worst = t;
    return worst;
}

std::string search_text(const std::string& title, const PlanSettings& plan,
                        const SearchResult& result, double time_limit) {
    std::string text = title + "\n" + describe_settings(plan) + "\n\n";
    if (!result.found) {
        text += std::string("no clean set within the bounds: ") +
                (result.exhausted ? "none exists" : "none was found in the time allowed") +
                "; the set with the fewest hits:\n\n";
    }
    Table tones({false, true, true, true, true, true});
    tones.add({"tone", "target Hz", "frequency Hz", "bin", "deviation", "hits"});
    std::vector<std::vector<std::string>> rows;
    for (size_t t = 0; t < result.tones.size(); ++t) {
        const PlacedTone& tone = result.tones[t];
        rows.push_back({tone_name(t), format_general(tone.target, 0, 7),
                        exact_decimal(tone.frequency), std::to_string(tone.bin),
                        percent(tone.deviation),
                        hit_count(result.check.tones[t])});
        tones.add(rows.back());
    }
    text += hits_text(result.check, rows, tones) + "\n";
    if (!result.found) return text + summary_text(result.check);
    char largest[96];
    std::snprintf(largest, sizeof largest, "largest deviation %.2f %% (%s), ",
                  result.largest_deviation, tone_name(furthest(result)).c_str());
    text += "clean: no component within " + std::to_string(plan.guard) + " bin" +
            (plan.guard == 1 ? "" : "s") + " of a tone\n" + largest;
    if (result.exhausted) return text + "the best there is\n";
    char limit[64];
    std::snprintf(limit, sizeof limit, "the best found in %g s\n", time_limit);
    return text + limit;
}

std::string search_json(const std::string& title, const PlanSettings& plan,
                        const SearchResult& result) {
    json tones = json::array();
    for (size_t t = 0; t < result.tones.size(); ++t) {
        const PlacedTone& tone = result.tones[t];
        tones.push_back({{"tone", tone_name(t)},
                         {"target", tone.target},
                         {"frequency", tone.frequency},
                         {"bin", tone.bin},
                         {"deviation", tone.deviation},
                         {"hits", hits_json(result.check.tones[t])}});
    }
    return dump({{"title", title},
                 {"settings", settings_json(plan)},
                 {"found", result.found},
                 {"clean", result.clean},
                 {"best_there_is", result.found && result.exhausted},
                 {"largest_deviation", result.largest_deviation},
                 {"tones", tones},
                 {"summary", summary_json(result.check)}});
}

std::string search_csv(const SearchResult& result) {
    std::string text = csv_row({"tone", "target", "frequency", "bin", "deviation", "hits"});
    for (size_t t = 0; t < result.tones.size(); ++t) {
        const PlacedTone& tone = result.tones[t];
        char deviation[32];
        std::snprintf(deviation, sizeof deviation, "%.6f", tone.deviation);
        text += csv_row({tone_name(t), exact_decimal(tone.target), exact_decimal(tone.frequency),
                         std::to_string(tone.bin), deviation,
                         std::to_string(result.check.tones[t].hits.size())});
    }
    return text;
}

}  // namespace

std::string describe_settings(const PlanSettings& plan) {
    std::string text = "rate " + format_general(plan.run.sample_rate, 0, 10) + " Hz, bin width " +
                       format_general(bin_width_of(plan.run), 0, 10) + " Hz, " +
                       harmonics_text(plan.run) + ", ";
    text += plan.run.im_order < 2 ? std::string("no IM products")
                                  : "IM order " + std::to_string(plan.run.im_order);
    if (plan.three_tone) text += ", three-tone products";
    return text + ", guard " + std::to_string(plan.guard) + (plan.guard == 1 ? " bin" : " bins");
}

std::string check_report(ReportFormat format, const std::string& header, const PlanSettings& plan,
                         const CheckReport& report) {
    switch (format) {
        case ReportFormat::json:
            return check_json(header, plan, report);
        case ReportFormat::csv:
            return check_csv(report);
        case ReportFormat::text:
            break;
    }
    return check_text(header, plan, report);
}

std::string search_report(ReportFormat format, const std::string& title, const PlanSettings& plan,
                          const SearchResult& result, double time_limit) {
    switch (format) {
        case ReportFormat::json:
            return search_json(title, plan, result);
        case ReportFormat::csv:
            return search_csv(result);
        case ReportFormat::text:
            break;
    }
    return search_text(title, plan, result, time_limit);
}
