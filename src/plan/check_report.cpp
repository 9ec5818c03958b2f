#include "plan/report.h"

#include <cmath>

#include "core/planner/fft_bins.h"
#include "plan/report_parts.h"

namespace {

std::vector<std::string> hit_cells(const Hit& hit, Spelling spelling) {
    return {expression(hit.component, spelling), std::to_string(hit.component.order),
            component_number(std::fabs(hit.component.value)), std::to_string(hit.component.bin),
            std::to_string(hit.distance)};
}

std::string hit_count(const ToneReport& tone) {
    return tone.hit_count == 0 ? "clean" : std::to_string(tone.hit_count);
}

std::string centre_cell(const ToneReport& tone) {
    return tone.centre_bin != no_bin ? "yes" : tone_number(tone.nearest_centre);
}

}  // namespace

std::string tones_and_hits(const CheckReport& report, Table& tones, Spelling spelling) {
    Table hits({false, true, true, true, true});
    hits.add({"component", "order", "frequency Hz", "bin", "distance"});
    for (const ToneReport& tone : report.tones)
        for (const Hit& hit : tone.hits) hits.add(hit_cells(hit, spelling));
    std::string text = tones.row(0);
    size_t next_hit = 1;
    for (size_t t = 0; t < report.tones.size(); ++t) {
        const ToneReport& tone = report.tones[t];
        text += tones.row(t + 1);
        if (tone.hits.empty()) continue;
        if (next_hit == 1) text += hits.row(0, "      ");
        for (size_t h = 0; h < tone.hits.size(); ++h) text += hits.row(next_hit++, "      ");
        const int64_t left_out = tone.hit_count - static_cast<int64_t>(tone.hits.size());
        if (left_out > 0) text += "      and " + std::to_string(left_out) + " more\n";
    }
    return text;
}

std::string check_summary_text(const CheckReport& report) {
    std::string text = std::to_string(report.tones.size()) + " tones: " + std::to_string(report.clean_tones) +
                       " clean, " + std::to_string(report.hit_tones) + " hit; " +
                       std::to_string(report.components_hitting) + " component" +
                       (report.components_hitting == 1 ? "" : "s") + " hitting\n";
    std::string off;
    for (size_t t = 0; t < report.tones.size(); ++t)
        if (report.tones[t].centre_bin == no_bin && report.tones[t].bin != no_bin)
            off += (off.empty() ? "" : ", ") + tone_name(t);
    if (!off.empty())
        text += "off their bin centres, so leaking into the bins beside them under any window: " + off +
                " (the centre column gives the nearest)\n";
    return text;
}

json check_tones_json(const CheckReport& report) {
    json tones = json::array();
    for (size_t t = 0; t < report.tones.size(); ++t) {
        const ToneReport& tone = report.tones[t];
        json hits = json::array();
        for (const Hit& hit : tone.hits) {
            json row = component_json(hit.component);
            row["distance_bins"] = hit.distance;
            hits.push_back(std::move(row));
        }
        json entry = {{"name", tone_name(t)},
                      {"index", t},
                      {"frequency_hz", static_cast<double>(tone.frequency)},
                      {"bin", tone.bin},
                      {"on_bin_centre", tone.centre_bin != no_bin},
                      {"nearest_centre_hz", tone.nearest_centre},
                      {"hit_count", tone.hit_count}};
        entry["hits"] = std::move(hits);  // moved, not copied from a list
        entry["hits_left_out"] = tone.hit_count - static_cast<int64_t>(tone.hits.size());
        tones.push_back(std::move(entry));
    }
    return tones;
}

json check_summary_json(const CheckReport& report) {
    return {{"tones", report.tones.size()},
            {"clean", report.clean_tones},
            {"hit", report.hit_tones},
            {"components_hitting", report.components_hitting},
            {"counted_in_whole_bins", report.whole_bins}};
}

json check_report_json(const std::string& title, const PlanSettings& plan, const CheckReport& report) {
    return {{"schema_version", schema_version},
            {"title", title},
            {"settings", settings_json(plan)},
            {"tones", check_tones_json(report)},
            {"summary", check_summary_json(report)}};
}

std::string check_report(ReportFormat format, const std::string& title, const PlanSettings& plan,
                         const CheckReport& report, Spelling spelling) {
    if (format == ReportFormat::json) return dump(check_report_json(title, plan, report));
    if (format == ReportFormat::csv) {
        std::string text = csv_row({"tone", "tone_frequency_hz", "tone_bin", "on_bin_centre", "expression",
                                    "order", "frequency_hz", "bin", "distance_bins"});
        for (size_t t = 0; t < report.tones.size(); ++t) {
            const ToneReport& tone = report.tones[t];
            const std::vector<std::string> lead{tone_name(t), tone_number(tone.frequency), std::to_string(tone.bin),
                                                tone.centre_bin != no_bin ? "yes" : "no"};
            if (tone.hits.empty()) text += csv_row({lead[0], lead[1], lead[2], lead[3], "", "", "", "", ""});
            for (const Hit& hit : tone.hits) {
                std::vector<std::string> cells = lead;
                for (std::string& cell : hit_cells(hit, spelling)) cells.push_back(cell);
                text += csv_row(cells);
            }
        }
        return text;
    }
    Table tones({false, true, true, true, true});
    tones.add({"tone", "frequency Hz", "bin", "centre", "hits"});
    for (size_t t = 0; t < report.tones.size(); ++t) {
        const ToneReport& tone = report.tones[t];
        tones.add({tone_name(t), tone_number(tone.frequency), std::to_string(tone.bin), centre_cell(tone),
                   hit_count(tone)});
    }
    return title + "\n" + describe_settings(plan) + "\n\n" + tones_and_hits(report, tones, spelling) + "\n" +
           check_summary_text(report);
}
