#include <cmath>
#include <cstdio>

#include "core/converter/general_format.h"
#include "plan/report.h"
#include "plan/report_parts.h"
#include "plan/tone_files.h"

namespace {

std::string percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f %%", value);
    return text;
}

// Which tone has the largest deviation.
size_t furthest(const SearchResult& result) {
    size_t worst = 0;
    for (size_t t = 0; t < result.tones.size(); ++t)
        if (std::fabs(result.tones[t].deviation) > std::fabs(result.tones[worst].deviation)) worst = t;
    return worst;
}

std::string hits_cell(const ToneReport& tone) {
    return tone.hit_count == 0 ? "clean" : std::to_string(tone.hit_count);
}

std::string search_text(const std::string& title, const PlanSettings& plan, const SearchResult& result,
                        double time_limit, Spelling spelling) {
    std::string text = title + "\n" + describe_settings(plan) + "\n\n";
    if (!result.found) {
        text += std::string("no clean set within the bounds: ") +
                (result.exhausted ? "none exists" : "none was found in the time allowed") +
                "; the set with the fewest hits:\n\n";
    }
    Table tones({false, true, true, true, true, true});
    tones.add({"tone", "target Hz", "frequency Hz", "bin", "deviation", "hits"});
    for (size_t t = 0; t < result.tones.size(); ++t) {
        const PlacedTone& tone = result.tones[t];
        tones.add({tone_name(t), format_general(tone.target, 0, 7), exact_decimal(tone.frequency),
                   std::to_string(tone.bin), percent(tone.deviation), hits_cell(result.check.tones[t])});
    }
    text += tones_and_hits(result.check, tones, spelling) + "\n";
    if (!result.found) return text + check_summary_text(result.check);
    char largest[96];
    std::snprintf(largest, sizeof largest, "largest deviation %.2f %% (%s), ", result.largest_deviation,
                  tone_name(furthest(result)).c_str());
    text += "clean: no component within " + std::to_string(plan.guard) + " bin" + (plan.guard == 1 ? "" : "s") +
            " of a tone\n" + largest;
    if (result.exhausted) return text + "the best there is\n";
    char limit[64];
    std::snprintf(limit, sizeof limit, "the best found in %g s\n", time_limit);
    return text + limit;
}

}  // namespace

std::string search_title(const PlanArguments& a, size_t tones) {
    std::string text = "tonebins-plan search: " + std::to_string(tones) + " tones near ";
    if (a.targets.empty())
        text += "targets log-spaced from " + exact_decimal(a.low) + " to " + exact_decimal(a.high) + " Hz";
    else
        text += "the targets read";
    if (a.max_deviation) text += ", within " + format_general(*a.max_deviation, 0, 6) + " %";
    return text;
}

json search_report_json(const std::string& title, const PlanSettings& plan, const SearchResult& result) {
    json tones = check_tones_json(result.check);
    for (size_t t = 0; t < result.tones.size(); ++t) {
        const PlacedTone& tone = result.tones[t];
        json& row = tones[t];
        row["target_hz"] = tone.target;
        row["deviation_percent"] = tone.deviation;
    }
    return {{"schema_version", schema_version},
            {"title", title},
            {"settings", settings_json(plan)},
            {"found", result.found},
            {"clean", result.clean},
            {"best_there_is", result.found && result.exhausted},
            {"largest_deviation_percent", result.largest_deviation},
            {"tones", tones},
            {"summary", check_summary_json(result.check)}};
}

namespace {

std::string search_csv(const SearchResult& result) {
    std::string text = csv_row({"tone", "target_hz", "frequency_hz", "bin", "deviation_percent", "hits"});
    for (size_t t = 0; t < result.tones.size(); ++t) {
        const PlacedTone& tone = result.tones[t];
        char deviation[32];
        std::snprintf(deviation, sizeof deviation, "%.6f", tone.deviation);
        text += csv_row({tone_name(t), exact_decimal(tone.target), exact_decimal(tone.frequency),
                         std::to_string(tone.bin), deviation, std::to_string(result.check.tones[t].hit_count)});
    }
    return text;
}

}  // namespace

std::string search_report(ReportFormat format, const std::string& title, const PlanSettings& plan,
                          const SearchResult& result, double time_limit, Spelling spelling) {
    switch (format) {
        case ReportFormat::json:
            return dump(search_report_json(title, plan, result));
        case ReportFormat::csv:
            return search_csv(result);
        case ReportFormat::text:
            break;
    }
    return search_text(title, plan, result, time_limit, spelling);
}
