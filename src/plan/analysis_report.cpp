#include "plan/analysis_report.h"

#include <cmath>
#include <cstdio>

#include "plan/report_parts.h"

namespace {

std::string decibels(double value) {
    if (std::isnan(value)) return "";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

json number_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

double degrees(double radians) { return radians * 180 / 3.14159265358979323846; }

json channel_json(const ChannelReport& channel) {
    json tones = json::array();
    for (const MeasuredTone& tone : channel.tones)
        tones.push_back({{"name", tone_name(static_cast<size_t>(tone.index))},
                         {"index", tone.index},
                         {"bin", tone.bin},
                         {"frequency_hz", tone.frequency_hz},
                         {"level_dbfs", number_or_null(tone.level_dbfs)},
                         {"phase_degrees", degrees(tone.phase_radians)}});
    json components = json::array();
    for (const MeasuredComponent& c : channel.components) {
        json row = component_json(c.component);
        row["level_dbfs"] = number_or_null(c.level_dbfs);
        row["level_dbc"] = number_or_null(c.level_dbc);
        row["shares_tone_bin"] = c.shares_tone;
        row["at_dc"] = c.at_dc;
        row["sharing_bin"] = c.sharing;
        components.push_back(std::move(row));
    }
    json orders = json::array();
    for (const OrderLevel& order : channel.orders)
        orders.push_back({{"order", order.order}, {"level_db", number_or_null(order.level_db)}, {"bins", order.bins}});
    json unexpected = json::array();
    for (const Spur& spur : channel.spurs.spurs)
        unexpected.push_back({{"bin", spur.bin},
                              {"frequency_hz", spur.frequency_hz},
                              {"level_dbfs", spur.level_dbfs},
                              {"threshold_dbfs", spur.threshold_dbfs}});
    // Field by field: an initializer list would copy the rows.
    json document = json::object();
    document["channel"] = channel.channel;
    document["tones"] = std::move(tones);
    document["mean_tone_dbfs"] = number_or_null(channel.mean_tone_dbfs);
    document["components"] = std::move(components);
    document["orders"] = std::move(orders);
    document["noise_floor_dbfs"] = number_or_null(channel.noise.noise_floor_dbfs);
    document["noise_p95_dbfs"] = number_or_null(channel.noise.noise_p95_dbfs);
    document["noise_band_dbfs"] = number_or_null(channel.noise.noise_band_dbfs);
    document["noise_bins"] = channel.noise.noise_bins;
    document["unexpected"] = std::move(unexpected);
    document["spur_bins_tested"] = channel.spurs.bins_tested;
    document["expected_false_alarms"] = channel.expected_false_alarms;
    return document;
}

std::string channel_text(const ChannelReport& channel, Spelling spelling, bool named) {
    std::string text = named ? "channel " + std::to_string(channel.channel) + "\n\n" : "";
    Table tones({false, true, true, true, true});
    tones.add({"tone", "frequency Hz", "bin", "level dBFS", "phase deg"});
    for (const MeasuredTone& tone : channel.tones)
        tones.add({tone_name(static_cast<size_t>(tone.index)), component_number(tone.frequency_hz),
                   std::to_string(tone.bin), decibels(tone.level_dbfs), decibels(degrees(tone.phase_radians))});
    for (size_t r = 0; r < tones.size(); ++r) text += tones.row(r);
    text += "mean tone level " + decibels(channel.mean_tone_dbfs) + " dBFS\n\n";
    Table rows({false, true, true, true, true, true, false});
    rows.add({"component", "order", "bin", "frequency Hz", "level dBFS", "dBc", "note"});
    for (const MeasuredComponent& c : channel.components) {
        std::string note = c.shares_tone ? "in a tone's bin" : c.at_dc ? "at DC" : "";
        if (c.sharing > 0) note += std::string(note.empty() ? "" : "; ") + "bin shared with " + std::to_string(c.sharing);
        rows.add({expression(c.component, spelling), std::to_string(c.component.order), std::to_string(c.component.bin),
                  component_number(std::fabs(c.component.value)), decibels(c.level_dbfs), decibels(c.level_dbc), note});
    }
    for (size_t r = 0; r < rows.size(); ++r) text += rows.row(r);
    Table orders({true, true, true});
    orders.add({"order", "level dB", "bins"});
    for (const OrderLevel& order : channel.orders)
        orders.add({std::to_string(order.order), decibels(order.level_db), std::to_string(order.bins)});
    text += "\nby order, against the tones' total power:\n";
    for (size_t r = 0; r < orders.size(); ++r) text += orders.row(r);
    text += "\nnoise floor " + decibels(channel.noise.noise_floor_dbfs) + " dBFS a bin (median of " +
            std::to_string(channel.noise.noise_bins) + " bins), 95th percentile " +
            decibels(channel.noise.noise_p95_dbfs) + " dBFS, band " + decibels(channel.noise.noise_band_dbfs) +
            " dBFS\n";
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.1f", channel.expected_false_alarms);
    text += std::to_string(channel.spurs.spurs.size()) + " unexpected spur" +
            (channel.spurs.spurs.size() == 1 ? "" : "s") + " (on noise alone about " + expected +
            " would stand above the threshold)\n";
    if (!channel.spurs.spurs.empty()) {
        Table spurs({true, true, true, true});
        spurs.add({"bin", "frequency Hz", "level dBFS", "threshold dBFS"});
        for (const Spur& spur : channel.spurs.spurs)
            spurs.add({std::to_string(spur.bin), component_number(spur.frequency_hz), decibels(spur.level_dbfs),
                       decibels(spur.threshold_dbfs)});
        for (size_t r = 0; r < spurs.size(); ++r) text += spurs.row(r, "  ");
    }
    return text;
}

}  // namespace

json analysis_report_json(const std::string& title, const PlanSettings& plan, const AnalysisReport& report) {
    json document = {{"schema_version", schema_version},
                     {"title", title},
                     {"settings", settings_json(plan)},
                     {"recording",
                      {{"file", report.in_memory ? json(nullptr) : json(report.recording.path)},
                       // Samples in memory are taken at the plan's rate, whole or not.
                       {"rate_hz", report.in_memory ? json(static_cast<double>(plan.run.sample_rate))
                                                    : json(report.recording.rate)},
                       {"channels", report.recording.channels},
                       {"frames", report.recording.frames},
                       {"format", report.recording.format}}},
                     {"periods", report.periods},
                     {"skip_frames", report.skip_frames},
                     {"tail_frames", report.tail_frames},
                     {"damaged", report.damage.empty() ? json(nullptr) : json(report.damage)},
                     {"components_left_out", report.components_left_out}};
    if (report.channels.size() > 1) {
        json channels = json::array();
        for (const ChannelReport& channel : report.channels) channels.push_back(channel_json(channel));
        document["channels"] = std::move(channels);
    } else {
        json channel = channel_json(report.channels.front());
        for (auto& [key, value] : channel.items()) document[key] = std::move(value);
    }
    return document;
}

std::string analysis_report_text(ReportFormat format, const std::string& title, const PlanSettings& plan,
                                 const AnalysisReport& report, Spelling spelling) {
    const bool several = report.channels.size() > 1;
    if (format == ReportFormat::json) return dump(analysis_report_json(title, plan, report));
    if (format == ReportFormat::csv) {
        std::string text = csv_row({"channel", "kind", "name", "order", "bin", "frequency_hz", "level_dbfs",
                                    "level_dbc", "phase_degrees", "note"});
        for (const ChannelReport& channel : report.channels) {
            const std::string c = std::to_string(channel.channel);
            for (const MeasuredTone& tone : channel.tones)
                text += csv_row({c, "tone", tone_name(static_cast<size_t>(tone.index)), "1", std::to_string(tone.bin),
                                 component_number(tone.frequency_hz), decibels(tone.level_dbfs),
                                 decibels(tone.level_dbfs - channel.mean_tone_dbfs),
                                 decibels(degrees(tone.phase_radians)), ""});
            for (const MeasuredComponent& m : channel.components)
                text += csv_row({c, "component", expression(m.component, spelling), std::to_string(m.component.order),
                                 std::to_string(m.component.bin), component_number(std::fabs(m.component.value)),
                                 decibels(m.level_dbfs), decibels(m.level_dbc), "",
                                 m.shares_tone ? "in a tone's bin" : m.at_dc ? "at DC" : ""});
            for (const Spur& spur : channel.spurs.spurs)
                text += csv_row({c, "unexpected", "", "", std::to_string(spur.bin), component_number(spur.frequency_hz),
                                 decibels(spur.level_dbfs), decibels(spur.level_dbfs - channel.mean_tone_dbfs), "", ""});
        }
        return text;
    }
    std::string text = title + "\n" + describe_settings(plan) + "\n" + report.recording.path + ": " +
                       report.recording.format + ", " + std::to_string(report.recording.rate) + " Hz, " +
                       std::to_string(report.recording.channels) + " channel" +
                       (report.recording.channels == 1 ? "" : "s") + "; " + std::to_string(report.periods) +
                       " periods averaged after " + std::to_string(report.skip_frames) + " frames skipped\n";
    if (report.components_left_out > 0)
        text += std::to_string(report.components_left_out) + " components not listed (--max-rows)\n";
    for (const ChannelReport& channel : report.channels) text += "\n" + channel_text(channel, spelling, several);
    return text;
}
