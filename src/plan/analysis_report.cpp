#include "plan/analysis_report.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "core/converter/general_format.h"
#include "core/planner/fft_bins.h"
#include "plan/report_parts.h"
#include "plan/svg_numbers.h"
#include "plan/xml_text.h"

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

std::string decibels(double value) {
    if (std::isnan(value)) return "";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

json number_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

double degrees(double radians) { return radians * 180 / 3.14159265358979323846; }

ChannelReport channel_report(const PlanSettings& plan, const std::vector<long double>& tones,
                             const ProductListing& listing, const ChannelAnalysis& analysis,
                             double false_alarm) {
    const Spectrum spectrum(plan);
    const MeasuredSpectrum& measured = analysis.spectrum;
    ChannelReport report;
    report.channel = analysis.channel;
    report.spectrum = &measured;
    std::set<int64_t> tone_bins;
    double tone_power = 0;
    for (size_t t = 0; t < tones.size(); ++t) {
        const int64_t bin = spectrum.bin_of(tones[t]);
        tone_bins.insert(bin);
        tone_power += measured.power(bin);
        report.tones.push_back({static_cast<int>(t), bin, spectrum.centre(bin), measured.level_dbfs(bin),
                                measured.phase(bin)});
    }
    const double mean_tone_power = tones.empty() ? 0 : tone_power / static_cast<double>(tones.size());
    report.mean_tone_dbfs = power_dbfs(mean_tone_power);
    for (const ProductRow& row : listing.rows) {
        if (row.component.form == ComponentForm::tone) continue;
        const bool shares_tone = tone_bins.count(row.component.bin) > 0;
        const double level = shares_tone ? nan_value : measured.level_dbfs(row.component.bin);
        report.components.push_back({row.component, level, level - report.mean_tone_dbfs, shares_tone,
                                     row.component.bin == 0, row.sharing});
    }
    std::map<uint32_t, std::pair<double, int64_t>> orders;
    for (const OccupiedBin& bin : listing.occupied) {
        if (bin.bin == 0 || tone_bins.count(bin.bin) > 0) continue;
        auto& order = orders[bin.lowest_order];
        order.first += measured.power(bin.bin);
        ++order.second;
    }
    for (const auto& [order, power] : orders)
        report.orders.push_back({order, power_dbfs(power.first / tone_power), power.second});
    report.noise = analysis.noise;
    report.spurs = analysis.spurs;
    report.expected_false_alarms = false_alarm * static_cast<double>(analysis.spurs.bins_tested);
    return report;
}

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

AnalysisReport build_analysis_report(const PlanSettings& plan, const std::vector<long double>& tones,
                                     const ProductListing& listing, const RecordingAnalysis& analysis,
                                     double false_alarm) {
    AnalysisReport report;
    report.recording = analysis.average.recording;
    report.periods = analysis.average.periods_averaged;
    report.skip_frames = analysis.average.skip_frames;
    report.tail_frames = analysis.average.tail_frames;
    report.damage = damage_message(analysis.average);
    int64_t listed = 0;
    for (const ProductRow& row : listing.rows) listed += row.component.form != ComponentForm::tone;
    const int64_t all = listing.matching - static_cast<int64_t>(tones.size());
    report.components_left_out = all - listed;
    for (const ChannelAnalysis& channel : analysis.channels)
        report.channels.push_back(channel_report(plan, tones, listing, channel, false_alarm));
    return report;
}

json analysis_report_json(const std::string& title, const PlanSettings& plan, const AnalysisReport& report) {
    json document = {{"schema_version", schema_version},
                     {"title", title},
                     {"settings", settings_json(plan)},
                     {"recording",
                      {{"file", report.recording.path},
                       {"rate_hz", report.recording.rate},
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

namespace {

// The colour of a marked bin by the lowest order it holds, as the chart of
// a plan colours its stems.
const char* order_colour(uint32_t order, bool harmonic) {
    if (harmonic || order <= 1) return "#0072B2";
    switch (order) {
        case 2:
            return "#E69F00";
        case 3:
            return "#009E73";
        case 4:
            return "#CC79A7";
        default:
            return "#56B4E9";
    }
}

}  // namespace

std::string analysis_chart(const std::string& output, const std::string& title, const PlanSettings& plan,
                           const AnalysisReport& report) {
    const ChannelReport& channel = report.channels.front();
    const MeasuredSpectrum& measured = *channel.spectrum;
    const Spectrum spectrum(plan);
    const double width = static_cast<double>(spectrum.bin_width());
    const double left = 80, right = 1120, top = 70, bottom = 560;
    const double low = width, high = width * static_cast<double>(spectrum.bins());
    double floor_db = std::isfinite(channel.noise.noise_floor_dbfs) ? channel.noise.noise_floor_dbfs - 20 : -160;
    floor_db = std::floor(floor_db / 20) * 20;
    const double ceiling_db = 0;
    const auto x = [&](double hz) {
        const double share = (std::log10(std::max(hz, low)) - std::log10(low)) / (std::log10(high) - std::log10(low));
        return left + std::min(std::max(share, 0.0), 1.0) * (right - left);
    };
    const auto y = [&](double db) {
        const double clamped = std::min(std::max(std::isfinite(db) ? db : floor_db, floor_db), ceiling_db);
        return bottom - (clamped - floor_db) / (ceiling_db - floor_db) * (bottom - top);
    };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"620\" viewBox=\"0 0 1200 620\" "
                      "font-family=\"sans-serif\">\n<rect x=\"0\" y=\"0\" width=\"1200\" height=\"620\" fill=\"#ffffff\"/>\n";
    svg += "<text x=\"80\" y=\"30\" font-size=\"16\" font-weight=\"bold\">" + xml_text(title) + "</text>\n";
    svg += "<text x=\"80\" y=\"50\" font-size=\"12\" fill=\"#444444\">" +
           xml_text(report.recording.path + ", channel " + std::to_string(channel.channel) + ", " +
                    std::to_string(report.periods) + " periods averaged; " + describe_settings(plan)) +
           "</text>\n";
    for (double db = floor_db; db <= ceiling_db; db += 20) {
        svg += "<line x1=\"" + fixed(left) + "\" y1=\"" + fixed(y(db)) + "\" x2=\"" + fixed(right) + "\" y2=\"" +
               fixed(y(db)) + "\" stroke=\"#e4e4e4\"/>\n<text x=\"" + fixed(left - 6) + "\" y=\"" + fixed(y(db) + 4) +
               "\" font-size=\"11\" text-anchor=\"end\">" + fixed(db).substr(0, fixed(db).find('.')) + "</text>\n";
    }
    for (double decade = std::pow(10.0, std::floor(std::log10(low))); decade <= high; decade *= 10) {
        if (decade < low) continue;
        svg += "<line x1=\"" + fixed(x(decade)) + "\" y1=\"" + fixed(top) + "\" x2=\"" + fixed(x(decade)) + "\" y2=\"" +
               fixed(bottom) + "\" stroke=\"#e4e4e4\"/>\n<text x=\"" + fixed(x(decade)) + "\" y=\"" +
               fixed(bottom + 16) + "\" font-size=\"11\" text-anchor=\"middle\">" +
               xml_text(format_general(decade, 0, 6) + " Hz") + "</text>\n";
    }
    svg += "<text x=\"600\" y=\"600\" font-size=\"12\" text-anchor=\"middle\">frequency (logarithmic)</text>\n"
           "<text x=\"20\" y=\"315\" font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 20 315)\">"
           "level dBFS (sine peak)</text>\n";
    // The spectrum: the loudest bin of each pixel column.
    std::map<int, double> columns;
    for (int64_t b = 1; b < spectrum.bins(); ++b) {
        const int column = static_cast<int>(x(static_cast<double>(b) * width));
        const double level = measured.level_dbfs(b);
        auto found = columns.find(column);
        if (found == columns.end() || level > found->second) columns[column] = level;
    }
    svg += "<polyline fill=\"none\" stroke=\"#777777\" stroke-width=\"1\" points=\"";
    for (const auto& [column, level] : columns) svg += fixed(column) + "," + fixed(y(level)) + " ";
    svg += "\"/>\n";
    // The plan's bins, each with what it holds, and the colours drawn.
    std::map<std::string, std::string> legend;  // colour: words
    std::map<int64_t, std::vector<const MeasuredComponent*>> marked;
    for (const MeasuredComponent& c : channel.components) marked[c.component.bin].push_back(&c);
    for (const auto& [bin, components] : marked) {
        uint32_t lowest = 0;
        bool harmonic = false;
        std::string names;
        for (const MeasuredComponent* c : components) {
            if (lowest == 0 || c->component.order < lowest) lowest = c->component.order;
            harmonic = harmonic || c->component.form == ComponentForm::harmonic;
            names += "\n" + expression(c->component);
        }
        const double level = measured.level_dbfs(bin);
        legend[order_colour(lowest, harmonic)] = harmonic || lowest <= 1 ? "harmonics"
                                                 : lowest >= 5           ? "IM products, order 5 and up"
                                                                         : "IM products, order " + std::to_string(lowest);
        svg += "<circle cx=\"" + fixed(x(static_cast<double>(bin) * width)) + "\" cy=\"" + fixed(y(level)) +
               "\" r=\"3\" fill=\"" + order_colour(lowest, harmonic) + "\"><title>" +
               xml_text("bin " + std::to_string(bin) + ", " + component_number(static_cast<double>(bin) * width) +
                        " Hz, " + decibels(level) + " dBFS" + names) +
               "</title></circle>\n";
    }
    for (const MeasuredTone& tone : channel.tones)
        svg += "<circle cx=\"" + fixed(x(tone.frequency_hz)) + "\" cy=\"" + fixed(y(tone.level_dbfs)) +
               "\" r=\"4\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1.5\"><title>" +
               xml_text(tone_name(static_cast<size_t>(tone.index)) + ": " + component_number(tone.frequency_hz) +
                        " Hz, " + decibels(tone.level_dbfs) + " dBFS") +
               "</title></circle>\n";
    for (const Spur& spur : channel.spurs.spurs)
        svg += "<circle cx=\"" + fixed(x(spur.frequency_hz)) + "\" cy=\"" + fixed(y(spur.level_dbfs)) +
               "\" r=\"4\" fill=\"#D00000\"><title>" +
               xml_text("unexpected: bin " + std::to_string(spur.bin) + ", " + component_number(spur.frequency_hz) +
                        " Hz, " + decibels(spur.level_dbfs) + " dBFS") +
               "</title></circle>\n";
    // The legend, in the plot's upper right, only what is drawn.
    std::vector<std::pair<std::string, std::string>> entries{{"none", "tones"}};
    for (const char* colour : {"#0072B2", "#E69F00", "#009E73", "#CC79A7", "#56B4E9"})
        if (legend.count(colour)) entries.push_back({colour, legend[colour]});
    if (!channel.spurs.spurs.empty()) entries.push_back({"#D00000", "unexpected spurs"});
    double row = top + 14;
    svg += "<rect x=\"" + fixed(right - 200) + "\" y=\"" + fixed(top + 2) + "\" width=\"196\" height=\"" +
           fixed(18.0 * static_cast<double>(entries.size()) + 6) + "\" fill=\"#ffffff\" fill-opacity=\"0.9\"/>\n";
    for (const auto& [colour, words] : entries) {
        svg += "<circle cx=\"" + fixed(right - 190) + "\" cy=\"" + fixed(row) + "\" r=\"4\" fill=\"" + colour + "\"" +
               (colour == "none" ? " stroke=\"#333333\" stroke-width=\"1.5\"" : "") + "/>\n<text x=\"" +
               fixed(right - 180) + "\" y=\"" + fixed(row + 4) + "\" font-size=\"12\">" + xml_text(words) + "</text>\n";
        row += 18;
    }
    svg += "</svg>\n";
    if (output.size() >= 5 && output.compare(output.size() - 5, 5, ".html") == 0)
        return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + xml_text(title) +
               "</title>\n</head>\n<body>\n" + svg + "</body>\n</html>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg;
}
