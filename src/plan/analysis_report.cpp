#include "plan/analysis_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "plan/analyze_input.h"
#include "plan/json_writer.h"
#include "plan/level_text.h"
#include "plan/report_parts.h"

namespace {

// analyze's JSON: schema 2 lists the strongest components when
// --max-rows is given, and adds what each order holds, the response, the
// figures and the best linear approximation.
constexpr int analysis_schema_version = 2;

constexpr double pi = 3.14159265358979323846;
constexpr double no_number = std::numeric_limits<double>::quiet_NaN();  // written as null

double degrees(double radians) { return radians * 180 / pi; }

// The same with a sign: "+0.01", "-0.52".
std::string signed_decibels(double value) {
    const std::string text = decibels(value);
    return std::isfinite(value) && value >= 0 ? "+" + text : text;
}

std::string fixed(double value, int digits) {
    if (!std::isfinite(value)) return decibels(value);
    // A value that rounds to zero is shown without a sign.
    if (std::fabs(value) < 0.5 * std::pow(10.0, -digits)) value = 0;
    char text[48];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return std::string(text, written.ptr);
}

// A figure's percentage, with four significant digits: "0.01234".
std::string percent(double value) {
    if (!std::isfinite(value)) return decibels(value);
    char text[48];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 4);
    return std::string(text, written.ptr);
}

// A variance: "1.234e-09".
std::string variance(double value) {
    if (!std::isfinite(value)) return decibels(value);
    char text[48];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 3);
    return std::string(text, written.ptr);
}

std::string plural(int64_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The figures' names as people write them.
std::string figure_label(const std::string& name) {
    if (name == "thd") return "THD";
    if (name == "thd_n") return "THD+N";
    if (name == "modulation_distortion") return "MD";
    if (name.rfind("modulation_distortion_", 0) == 0) return "MD" + name.substr(22);
    if (name.rfind("difference_frequency_distortion_", 0) == 0) return "DFD d" + name.substr(32);
    if (name == "total_distortion") return "TD";
    if (name == "total_distortion_noise") return "TD+N";
    return name;
}

std::vector<uint32_t> orders_of(OrderMask mask) {
    std::vector<uint32_t> orders;
    for (uint32_t o = 0; o < 64; ++o)
        if ((mask & (OrderMask{1} << o)) != 0) orders.push_back(o);
    return orders;
}

const char* polarity_word(int polarity) { return polarity > 0 ? "positive" : "inverted"; }

// The note on an order's figure: what else its bins hold.
std::string order_note(const OrderLevel& order) {
    std::string note;
    const auto add = [&](const std::string& words) { note += (note.empty() ? "" : "; ") + words; };
    if (order.at_noise) add("at the noise");
    if (order.shared_bins > 0)
        add(std::to_string(order.shared_bins) + " of its bins also hold order" +
            ((order.shared_orders & (order.shared_orders - 1)) != 0 ? "s " : " ") + order_list(order.shared_orders));
    if (order.shared_with_higher > 0)
        add(std::to_string(order.shared_with_higher) + " also receive " + higher_words(order) + ", above the plan's");
    return note;
}

// Where even and odd orders share bins, the note that says so; "" else.
std::string sharing_note(const OrderSharing& sharing) {
    if (!sharing.known || sharing.even_odd_bins == 0) return "";
    return "even and odd orders share " + plural(sharing.even_odd_bins, "bin") +
           " (counting harmonics to " + std::to_string(sharing.harmonic_order) + " and IM products to order " +
           std::to_string(sharing.im_order) + "): a device of odd orders alone fills them too; a set with every "
           "tone on an odd bin keeps even and odd orders apart (search --odd-bins)";
}

// A level in text with its unit, or "none" where it has none.
std::string level_text(double value, const char* unit) {
    return std::isnan(value) ? "none" : decibels(value) + " " + unit;
}

// What dominates the free bins: distortion the plan does not name when
// their coherent part holds more than their noise and more bins stand out
// than noise alone would raise, else noise.
bool distortion_dominates(const ChannelReport& channel) {
    const ResidualEstimate& r = channel.residual;
    return r.power > channel.noise_left.free_power &&
           static_cast<double>(r.significant_bins) > 2 * r.expected_false_alarms + 3;
}

// The words for what the free bins hold.
std::string free_bins_words(const ChannelReport& channel, uint32_t im_order) {
    return distortion_dominates(channel)
               ? "distortion beyond the plan (orders above --im " + std::to_string(im_order) + ", or other products)"
               : "noise";
}

void write_response(JsonWriter& out, const ChannelReport& channel) {
    out.key("response");
    if (!channel.response) {
        out.null();
        out.field("delay_samples", no_number);
        out.field("delay_s", no_number);
        out.key("polarity");
        out.null();
        return;
    }
    const DeviceResponse& response = *channel.response;
    out.begin_array();
    for (const ToneResponse& tone : response.tones) {
        out.begin_object();
        out.field("tone", tone.tone);
        out.field("name", tone_name(static_cast<size_t>(tone.tone)));
        out.field("frequency_hz", tone.frequency_hz);
        out.field("gain_db", tone.gain_db);
        out.field("phase_degrees", tone.phase_degrees);
        out.field("phase_less_delay_degrees", tone.phase_less_delay_degrees);
        out.end_object();
    }
    out.end_array();
    out.field("delay_samples", response.delay_known ? response.delay_samples : no_number);
    out.field("delay_s", response.delay_known ? response.delay_s : no_number);
    out.key("polarity");
    if (response.delay_known)
        out.value(polarity_word(response.polarity));
    else
        out.null();
}

void write_channel(JsonWriter& out, const ChannelReport& channel, Spelling) {
    out.field("channel", channel.channel);
    out.key("checks");
    out.begin_object();
    out.field("peak_dbfs", channel.checks.peak_dbfs);
    out.field("clipped_samples", channel.checks.clipped_samples);
    out.field("dc_dbfs", channel.checks.dc_dbfs);
    out.field("tone_power_share", channel.checks.tone_power_share);
    out.end_object();
    out.key("tones");
    out.begin_array();
    for (const MeasuredTone& tone : channel.tones) {
        out.begin_object();
        out.field("name", tone_name(static_cast<size_t>(tone.index)));
        out.field("index", tone.index);
        out.field("bin", tone.bin);
        out.field("frequency_hz", tone.frequency_hz);
        out.field("level_dbfs", tone.level_dbfs);
        out.field("phase_degrees", degrees(tone.phase_radians));
        out.end_object();
    }
    out.end_array();
    out.field("mean_tone_dbfs", channel.mean_tone_dbfs);
    out.key("components");
    out.begin_array();
    for (const MeasuredComponent& c : channel.components) {
        const PlanComponent& component = c.component;
        out.begin_object();
        out.field("expression", expression(component));
        out.key("terms");
        out.begin_array();
        for (const Term& term : component) {
            out.begin_object();
            out.field("tone", term.tone);
            out.field("name", tone_name(static_cast<size_t>(term.tone)));
            out.field("multiplier", shown_multiplier(component, term));
            out.end_object();
        }
        out.end_array();
        out.field("order", component.order);
        out.field("frequency_hz", static_cast<double>(std::fabs(component.value)));
        out.field("bin", component.bin);
        out.field("level_dbfs", c.level_dbfs);
        out.field("level_dbc", c.level_dbc);
        out.field("shares_tone_bin", c.shares_tone);
        out.field("at_dc", c.at_dc);
        out.field("sharing_bin", c.sharing);
        out.end_object();
    }
    out.end_array();
    out.key("orders");
    out.begin_array();
    for (const OrderLevel& order : channel.orders) {
        out.begin_object();
        out.field("order", order.order);
        out.field("level_db", order.level_db);
        out.field("bins", order.bins);
        out.field("noise_db", order.noise_db);
        out.field("less_noise_db", order.less_noise_db);
        out.field("at_noise", order.at_noise);
        out.field("shared_bins", order.shared_bins);
        out.key("shared_orders");
        out.begin_array();
        for (uint32_t o : orders_of(order.shared_orders)) out.value(o);
        out.end_array();
        out.key("shared_with_higher");
        if (order.shared_with_higher < 0)
            out.null();
        else
            out.value(order.shared_with_higher);
        out.key("higher_harmonic_orders");
        out.begin_array();
        for (uint32_t o : orders_of(order.higher_harmonics)) out.value(o);
        out.end_array();
        out.key("higher_im_orders");
        out.begin_array();
        for (uint32_t o : orders_of(order.higher_products)) out.value(o);
        out.end_array();
        out.end_object();
    }
    out.end_array();
    const OrderSharing& sharing = channel.sharing;
    out.key("order_sharing");
    out.begin_object();
    out.field("counted", sharing.known);
    out.field("harmonics_to", sharing.harmonic_order);
    out.field("im_to", sharing.im_order);
    out.field("even_odd_bins", sharing.even_odd_bins);
    out.key("even_odd_orders");
    out.begin_array();
    for (uint32_t o : orders_of(sharing.even_odd_orders)) out.value(o);
    out.end_array();
    const std::string note = sharing_note(sharing);
    out.key("note");
    if (note.empty())
        out.null();
    else
        out.value(note);
    out.end_object();
    out.field("noise_floor_dbfs", channel.noise.noise_floor_dbfs);
    out.field("noise_p95_dbfs", channel.noise.noise_p95_dbfs);
    out.field("noise_band_dbfs", channel.noise.noise_band_dbfs);
    out.field("noise_bins", static_cast<uint64_t>(channel.noise.noise_bins));
    const NoiseEstimate& left = channel.noise_left;
    out.key("noise");
    out.begin_object();
    out.field("floor_dbfs", left.floor_dbfs);
    out.field("p95_dbfs", left.p95_dbfs);
    out.field("band_dbfs", left.band_dbfs);
    out.field("per_period_floor_dbfs", left.per_period_floor_dbfs);
    out.field("bins", static_cast<uint64_t>(left.bins));
    out.end_object();
    const ResidualEstimate& residual = channel.residual;
    out.key("residual");
    out.begin_object();
    out.field("floor_dbfs", residual.floor_dbfs);
    out.field("band_dbfs", residual.band_dbfs);
    out.field("significant_bins", static_cast<uint64_t>(residual.significant_bins));
    out.field("threshold", residual.threshold);
    out.field("false_alarm", residual.false_alarm);
    out.field("expected_false_alarms", residual.expected_false_alarms);
    out.end_object();
    out.field("snr_db", channel.snr_db);
    out.field("free_bins_hold", distortion_dominates(channel) ? "distortion" : "noise");
    out.key("unexpected");
    out.begin_array();
    for (size_t s = 0; s < channel.spurs.spurs.size(); ++s) {
        const Spur& spur = channel.spurs.spurs[s];
        out.begin_object();
        out.field("bin", static_cast<uint64_t>(spur.bin));
        out.field("frequency_hz", spur.frequency_hz);
        out.field("level_dbfs", spur.level_dbfs);
        out.field("threshold_dbfs", spur.threshold_dbfs);
        out.key("aliased_from");
        if (s < channel.aliased_from.size() && channel.aliased_from[s]) {
            out.begin_object();
            out.field("expression", expression(*channel.aliased_from[s]));
            out.field("order", channel.aliased_from[s]->order);
            out.end_object();
        } else {
            out.null();
        }
        out.end_object();
    }
    out.end_array();
    out.field("spur_bins_tested", static_cast<uint64_t>(channel.spurs.bins_tested));
    out.field("expected_false_alarms", channel.expected_false_alarms);
    write_response(out, channel);
    out.key("figures");
    out.begin_array();
    for (const StandardFigure& figure : channel.figures) {
        out.begin_object();
        out.field("name", figure.name);
        out.field("value_percent", figure.value_percent);
        out.field("value_db", figure.value_db);
        out.field("definition", figure.definition);
        out.end_object();
    }
    out.end_array();
    out.key("best_linear_approximation");
    if (!channel.approximation) {
        out.null();
        return;
    }
    const BestLinearApproximation& bla = *channel.approximation;
    out.begin_object();
    out.field("realizations", bla.realizations);
    out.field("nonlinear_db", bla.nonlinear_db);
    out.field("noise_db", bla.noise_db);
    out.key("tones");
    out.begin_array();
    for (size_t t = 0; t < bla.tones.size(); ++t) {
        const ToneApproximation& tone = bla.tones[t];
        out.begin_object();
        out.field("tone", static_cast<int>(t));
        out.field("name", tone_name(t));
        out.field("frequency_hz", t < channel.tones.size() ? channel.tones[t].frequency_hz : 0.0);
        out.field("gain_db", tone.gain_db);
        out.field("phase_degrees", tone.phase_degrees);
        out.field("noise_variance", tone.noise_variance);
        out.field("total_variance", tone.total_variance);
        out.field("nonlinear_variance", tone.nonlinear_variance);
        out.field("nonlinear_db", tone.nonlinear_db);
        out.field("noise_db", tone.noise_db);
        out.end_object();
    }
    out.end_array();
    out.end_object();
}

void write_json(const std::string& title, const PlanSettings& plan, const AnalysisReport& report,
                JsonWriter& out) {
    out.begin_object();
    out.field("schema_version", analysis_schema_version);
    out.field("title", title);
    out.key("settings");
    out.value(settings_json(plan));
    out.key("recording");
    out.begin_object();
    out.key("file");
    if (report.in_memory)
        out.null();
    else
        out.value(report.recording.path);
    // Samples in memory are taken at the plan's rate, whole or not.
    if (report.in_memory)
        out.field("rate_hz", static_cast<double>(plan.run.sample_rate));
    else
        out.field("rate_hz", report.recording.rate);
    out.field("channels", report.recording.channels);
    out.field("frames", report.recording.frames);
    out.field("format", report.recording.format);
    out.end_object();
    out.field("periods", report.periods);
    out.field("skip_frames", report.skip_frames);
    out.field("tail_frames", report.tail_frames);
    out.key("test");
    out.begin_object();
    out.field("start_s", report.test.start_s);
    out.field("end_s", report.test.end_s);
    out.field("periods", report.test.periods);
    out.key("dropped");
    out.begin_array();
    for (const DroppedPart& part : report.test.dropped) {
        out.begin_object();
        out.field("start_s", part.start_s);
        out.field("end_s", part.end_s);
        out.field("reason", part.reason);
        out.end_object();
    }
    out.end_array();
    out.end_object();
    out.key("clock");
    out.begin_object();
    out.field("ratio_ppm", report.clock.ratio_ppm);
    out.field("ratio_error_ppm", report.clock.ratio_error_ppm);
    out.field("corrected", report.clock.corrected);
    out.field("recording_rate_hz", report.clock.recording_rate_hz);
    out.end_object();
    out.key("notes");
    out.begin_array();
    for (const std::string& note : report.notes) out.value(note);
    out.end_array();
    out.key("damaged");
    if (report.damage.empty())
        out.null();
    else
        out.value(report.damage);
    out.field("components_left_out", report.components_left_out);
    out.field("components_order", report.strongest_first ? "strongest" : "frequency");
    out.key("response_against");
    if (report.response_against.empty())
        out.null();
    else
        out.value(report.response_against);
    out.key("realizations");
    out.begin_array();
    for (const std::string& name : report.realizations) out.value(name);
    out.end_array();
    if (report.channels.size() > 1) {
        out.key("channels");
        out.begin_array();
        for (const ChannelReport& channel : report.channels) {
            out.begin_object();
            write_channel(out, channel, Spelling::unicode);
            out.end_object();
        }
        out.end_array();
    } else {
        write_channel(out, report.channels.front(), Spelling::unicode);
    }
    out.end_object();
    out.finish();
}

// "channel 1 of 2 (--channel all for each)", "channel 2", or "" for the one
// channel of a mono recording.
std::string channel_heading(const AnalysisReport& report, const ChannelReport& channel) {
    if (report.channels.size() > 1) return "channel " + std::to_string(channel.channel);
    if (report.recording.channels > 1)
        return "channel " + std::to_string(channel.channel) + " of " + std::to_string(report.recording.channels) +
               " (--channel all for each)";
    return "";
}

std::string summary_text(const AnalysisReport& report, const ChannelReport& channel, uint32_t im_order) {
    std::string text;
    Table lines({false, false});
    // The tones' range.
    double low = 0, high = 0, quiet = INFINITY, loud = -INFINITY;
    for (size_t t = 0; t < channel.tones.size(); ++t) {
        const MeasuredTone& tone = channel.tones[t];
        if (t == 0 || tone.frequency_hz < low) low = tone.frequency_hz;
        if (t == 0 || tone.frequency_hz > high) high = tone.frequency_hz;
        quiet = std::min(quiet, tone.level_dbfs);
        loud = std::max(loud, tone.level_dbfs);
    }
    std::string tones = std::to_string(channel.tones.size());
    if (channel.tones.size() == 1)
        tones += " at " + component_number(low) + " Hz, " + decibels(loud) + " dBFS";
    else
        tones += " from " + component_number(low) + " to " + component_number(high) + " Hz, " + decibels(quiet) +
                 " to " + decibels(loud) + " dBFS, mean " + decibels(channel.mean_tone_dbfs) + " dBFS";
    lines.add({"tones", tones});
    std::string orders;
    for (const OrderLevel& order : channel.orders) {
        if (!orders.empty()) orders += ", ";
        orders += std::to_string(order.order) + ": " + decibels(order.level_db) + " dB";
        std::string qualifier;
        if (order.at_noise) qualifier = "at the noise";
        if (shares_other_parity(order))
            qualifier += std::string(qualifier.empty() ? "" : ", ") + "its bins also hold " +
                         (order.order % 2 == 0 ? "odd" : "even") + " orders";
        if (!qualifier.empty()) orders += " (" + qualifier + ")";
    }
    lines.add({"orders", orders.empty() ? "none: the plan names no component outside the tones' bins"
                                        : orders + "; against the tones' total power"});
    if (channel.noise.noise_bins == 0) {
        lines.add({"noise", "none: every bin holds a planned component"});
    } else {
        const NoiseEstimate& left = channel.noise_left;
        lines.add({"noise", "left in the average " + level_text(left.floor_dbfs, "dBFS") + " a bin (median of " +
                                plural(static_cast<int64_t>(left.bins), "free bin") + "; one period " +
                                level_text(left.per_period_floor_dbfs, "dBFS") + "), band " +
                                level_text(left.band_dbfs, "dBFS") + " (free bins scaled to every bin), SNR " +
                                level_text(channel.snr_db, "dB")});
        char alarms[64];
        std::snprintf(alarms, sizeof alarms, "%.1f", channel.residual.expected_false_alarms);
        lines.add({"residual", "above the noise " + level_text(channel.residual.floor_dbfs, "dBFS") + " a bin, " +
                                   level_text(channel.residual.band_dbfs, "dBFS") + " in all, significant in " +
                                   plural(static_cast<int64_t>(channel.residual.significant_bins), "bin") +
                                   " (on noise alone about " + alarms + "); the free bins hold " +
                                   free_bins_words(channel, im_order)});
        lines.add({"floor", decibels(channel.noise.noise_floor_dbfs) + " dBFS a bin in the average's free bins, "
                            "noise and distortion alike; 95th percentile " +
                                decibels(channel.noise.noise_p95_dbfs) + " dBFS, band " +
                                decibels(channel.noise.noise_band_dbfs) + " dBFS"});
    }
    lines.add({"checks", "peak " + decibels(channel.checks.peak_dbfs) + " dBFS, " +
                             plural(channel.checks.clipped_samples, "sample") + " at full scale, DC " +
                             decibels(channel.checks.dc_dbfs) + " dBFS, " +
                             decibels(100 * channel.checks.tone_power_share) + " % of the power in the tones' bins"});
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.1f", channel.expected_false_alarms);
    const size_t spurs = channel.spurs.spurs.size();
    lines.add({"spurs", (spurs == 0 ? std::string("none") : std::to_string(spurs)) + " unexpected (on noise alone about " +
                            expected + " would stand above the threshold)"});
    if (channel.response) {
        const DeviceResponse& response = *channel.response;
        double least = INFINITY, most = -INFINITY;
        for (const ToneResponse& tone : response.tones) {
            least = std::min(least, tone.gain_db);
            most = std::max(most, tone.gain_db);
        }
        std::string words = "against " + report.response_against + ": gain " + signed_decibels(least);
        if (response.tones.size() > 1) words += " to " + signed_decibels(most);
        words += " dB";
        if (response.delay_known)
            words += ", delay " + fixed(response.delay_samples, 2) + " samples (" +
                     fixed(response.delay_s * 1000, 4) + " ms), polarity " + polarity_word(response.polarity);
        else
            words += ", no delay from one tone";
        lines.add({"response", words});
    }
    if (!channel.figures.empty()) {
        std::string figures;
        for (const StandardFigure& figure : channel.figures)
            figures += (figures.empty() ? "" : ", ") + figure_label(figure.name) + " " + percent(figure.value_percent) +
                       " % (" + decibels(figure.value_db) + " dB)";
        lines.add({"figures", figures});
    }
    if (channel.approximation) {
        const BestLinearApproximation& bla = *channel.approximation;
        lines.add({"realisations", std::to_string(bla.realizations) + ": nonlinear distortion " +
                                       decibels(bla.nonlinear_db) + " dB and noise " + decibels(bla.noise_db) +
                                       " dB against the tones' linear output"});
    }
    for (size_t r = 0; r < lines.size(); ++r) text += lines.row(r, "  ");
    const std::string note = sharing_note(channel.sharing);
    if (!note.empty()) text += "  note: " + note + "\n";
    return text;
}

std::string channel_text(const AnalysisReport& report, const ChannelReport& channel, Spelling spelling,
                         std::optional<size_t> max_rows, uint32_t im_order) {
    std::string text;
    const std::string heading = channel_heading(report, channel);
    if (!heading.empty()) text += heading + "\n";
    text += "summary\n" + summary_text(report, channel, im_order);

    text += "\nby order, against the tones' total power:\n";
    Table orders({true, true, true, true, true, false});
    orders.add({"order", "level dB", "noise dB", "less noise dB", "bins", "note"});
    for (const OrderLevel& order : channel.orders)
        orders.add({std::to_string(order.order), decibels(order.level_db), decibels(order.noise_db),
                    decibels(order.less_noise_db), std::to_string(order.bins), order_note(order)});
    for (size_t r = 0; r < orders.size(); ++r) text += orders.row(r);

    if (!channel.figures.empty()) {
        text += "\nstandard figures:\n";
        Table figures({false, true, true, false});
        for (const StandardFigure& figure : channel.figures)
            figures.add({figure_label(figure.name), percent(figure.value_percent) + " %", decibels(figure.value_db) + " dB",
                         figure.definition});
        for (size_t r = 0; r < figures.size(); ++r) text += figures.row(r, "  ");
    }

    text += "\n";
    const bool response = channel.response.has_value();
    Table tones(response ? std::vector<bool>{false, true, true, true, true, true, true, true}
                         : std::vector<bool>{false, true, true, true, true});
    if (response)
        tones.add({"tone", "frequency Hz", "bin", "level dBFS", "phase deg", "gain dB", "phase deg", "less delay deg"});
    else
        tones.add({"tone", "frequency Hz", "bin", "level dBFS", "phase deg"});
    for (size_t t = 0; t < channel.tones.size(); ++t) {
        const MeasuredTone& tone = channel.tones[t];
        std::vector<std::string> row{tone_name(static_cast<size_t>(tone.index)), component_number(tone.frequency_hz),
                                     std::to_string(tone.bin), decibels(tone.level_dbfs),
                                     decibels(degrees(tone.phase_radians))};
        if (response) {
            const ToneResponse& r = channel.response->tones[t];
            row.push_back(signed_decibels(r.gain_db));
            row.push_back(decibels(r.phase_degrees));
            row.push_back(decibels(r.phase_less_delay_degrees));
        }
        tones.add(row);
    }
    if (response) text += "response against " + report.response_against + " in the last three columns\n";
    for (size_t r = 0; r < tones.size(); ++r) text += tones.row(r);

    const size_t listed = channel.components.size();
    const int64_t all = static_cast<int64_t>(listed) + report.components_left_out;
    text += "\n";
    if (max_rows && *max_rows == 0)
        text += plural(all, "component") + " of the plan, none listed (--max-rows N lists the strongest N)\n";
    else if (report.strongest_first)
        text += "components, the strongest " + std::to_string(listed) + " of " + std::to_string(all) +
                (report.components_left_out > 0
                     ? " (" + std::to_string(report.components_left_out) + " left out: --max-rows N for more)"
                     : "") +
                ":\n";
    else
        text += "components, all " + std::to_string(all) + " by frequency:\n";
    if (listed > 0) {
        Table rows({false, true, true, true, true, true, false});
        rows.add({"component", "order", "bin", "frequency Hz", "level dBFS", "dBc", "note"});
        for (const MeasuredComponent& c : channel.components) {
            std::string note = c.shares_tone ? "in a tone's bin" : c.at_dc ? "at DC" : "";
            if (c.sharing > 0)
                note += std::string(note.empty() ? "" : "; ") + "bin shared with " + std::to_string(c.sharing);
            rows.add({expression(c.component, spelling), std::to_string(c.component.order),
                      std::to_string(c.component.bin), component_number(std::fabs(c.component.value)),
                      decibels(c.level_dbfs), decibels(c.level_dbc), note});
        }
        for (size_t r = 0; r < rows.size(); ++r) text += rows.row(r);
    }

    if (!channel.spurs.spurs.empty()) {
        // As many as the components, the strongest first, in text; JSON
        // and CSV hold every one.
        const size_t found = channel.spurs.spurs.size();
        const size_t shown = std::min(found, max_rows.value_or(analyze_text_rows));
        std::vector<const Spur*> strongest;
        for (const Spur& spur : channel.spurs.spurs) strongest.push_back(&spur);
        std::stable_sort(strongest.begin(), strongest.end(),
                         [](const Spur* a, const Spur* b) { return a->level_dbfs > b->level_dbfs; });
        text += "\nunexpected spurs, ";
        text += shown == found ? "all " + std::to_string(found) : "the strongest " + std::to_string(shown) + " of " +
                                                                    std::to_string(found);
        text += shown == found ? ":\n" : " (" + std::to_string(found - shown) + " left out: --max-rows N for more):\n";
        if (shown > 0) {
            Table spurs({true, true, true, true, false});
            spurs.add({"bin", "frequency Hz", "level dBFS", "threshold dBFS", "note"});
            for (size_t i = 0; i < shown; ++i) {
                const Spur& spur = *strongest[i];
                const size_t s = static_cast<size_t>(strongest[i] - channel.spurs.spurs.data());
                const bool aliased = s < channel.aliased_from.size() && channel.aliased_from[s];
                spurs.add({std::to_string(spur.bin), component_number(spur.frequency_hz), decibels(spur.level_dbfs),
                           decibels(spur.threshold_dbfs),
                           aliased ? "folded: " + expression(*channel.aliased_from[s], spelling) : ""});
            }
            for (size_t r = 0; r < spurs.size(); ++r) text += spurs.row(r, "  ");
        }
    }

    if (channel.approximation) {
        const BestLinearApproximation& bla = *channel.approximation;
        text += "\nbest linear approximation of " + std::to_string(bla.realizations) +
                " realisations: variances of its estimate; nonlinear and noise dB of one realisation against "
                "the tone's linear output\n";
        Table rows({false, true, true, true, true, true, true, true, true});
        rows.add({"tone", "frequency Hz", "gain dB", "phase deg", "noise var", "total var", "nonlinear var",
                  "nonlinear dB", "noise dB"});
        for (size_t t = 0; t < bla.tones.size(); ++t) {
            const ToneApproximation& tone = bla.tones[t];
            rows.add({tone_name(t), component_number(channel.tones[t].frequency_hz), signed_decibels(tone.gain_db),
                      decibels(tone.phase_degrees), variance(tone.noise_variance), variance(tone.total_variance),
                      variance(tone.nonlinear_variance), decibels(tone.nonlinear_db), decibels(tone.noise_db)});
        }
        for (size_t r = 0; r < rows.size(); ++r) text += rows.row(r);
    }
    return text;
}

std::string csv_text(const AnalysisReport& report, Spelling spelling) {
    std::string text = csv_row({"channel", "kind", "name", "order", "bin", "frequency_hz", "level_dbfs", "level_dbc",
                                "phase_degrees", "note", "gain_db", "value", "unit"});
    for (const ChannelReport& channel : report.channels) {
        const std::string c = std::to_string(channel.channel);
        // The summary first, each kind its own rows.
        for (const OrderLevel& order : channel.orders)
            text += csv_row({c, "order", "order " + std::to_string(order.order), std::to_string(order.order), "", "", "",
                             decibels(order.level_db), "", order_note(order), "", std::to_string(order.bins), "bins"});
        if (channel.noise.noise_bins > 0) {
            text += csv_row({c, "noise", "floor", "", "", "", decibels(channel.noise.noise_floor_dbfs), "", "",
                             "median of the free bins", "", "", ""});
            text += csv_row({c, "noise", "p95", "", "", "", decibels(channel.noise.noise_p95_dbfs), "", "",
                             "95th percentile of the free bins", "", "", ""});
            text += csv_row({c, "noise", "band", "", "", "", decibels(channel.noise.noise_band_dbfs), "", "",
                             "the free bins' sum", "", "", ""});
            const NoiseEstimate& left = channel.noise_left;
            text += csv_row({c, "noise_left", "floor", "", "", "", decibels(left.floor_dbfs), "", "",
                             "median of the free bins of the noise left in the average", "", "", ""});
            text += csv_row({c, "noise_left", "p95", "", "", "", decibels(left.p95_dbfs), "", "",
                             "95th percentile of the same", "", "", ""});
            text += csv_row({c, "noise_left", "band", "", "", "", decibels(left.band_dbfs), "", "",
                             "the free bins scaled to every bin", "", "", ""});
            text += csv_row({c, "noise_left", "per_period_floor", "", "", "", decibels(left.per_period_floor_dbfs), "",
                             "", "the floor of one period", "", "", ""});
            text += csv_row({c, "residual", "floor", "", "", "", decibels(channel.residual.floor_dbfs), "", "",
                             "the coherent part of the free bins above their noise", "", "", ""});
            text += csv_row({c, "residual", "band", "", "", "", decibels(channel.residual.band_dbfs), "", "",
                             "its sum", "", std::to_string(channel.residual.significant_bins), "significant bins"});
            text += csv_row({c, "snr", "snr", "", "", "", "", "", "", "the tones' power over the band's noise", "",
                             decibels(channel.snr_db), "dB"});
            text += csv_row({c, "free_bins", "hold", "", "", "", "", "", "",
                             distortion_dominates(channel) ? "distortion" : "noise", "", "", ""});
        } else {
            text += csv_row({c, "noise", "floor", "", "", "", "", "", "", "none: every bin holds a planned component",
                             "", "", ""});
        }
        const ChannelChecks& checks = channel.checks;
        text += csv_row({c, "check", "peak", "", "", "", decibels(checks.peak_dbfs), "", "", "the largest sample", "",
                         "", ""});
        text += csv_row({c, "check", "clipped", "", "", "", "", "", "", "samples at the format's full scale", "",
                         std::to_string(checks.clipped_samples), "samples"});
        text += csv_row({c, "check", "dc", "", "", "", decibels(checks.dc_dbfs), "", "", "the mean of every sample",
                         "", "", ""});
        text += csv_row({c, "check", "tone_power_share", "", "", "", "", "", "",
                         "the share of the average's power in the tones' bins", "",
                         percent(100 * checks.tone_power_share), "%"});
        for (const StandardFigure& figure : channel.figures)
            text += csv_row({c, "figure", figure.name, "", "", "", "", decibels(figure.value_db), "", figure.definition,
                             "", percent(figure.value_percent), "%"});
        if (channel.response && channel.response->delay_known) {
            text += csv_row({c, "response", "delay", "", "", "", "", "", "", "against " + report.response_against, "",
                             fixed(channel.response->delay_samples, 4), "samples"});
            text += csv_row({c, "response", "polarity", "", "", "", "", "", "", polarity_word(channel.response->polarity),
                             "", std::to_string(channel.response->polarity), ""});
        }
        if (channel.approximation)
            text += csv_row({c, "realisations", "nonlinear", "", "", "", "", decibels(channel.approximation->nonlinear_db),
                             "", "the stochastic nonlinear distortion of one realisation against the linear output", "",
                             std::to_string(channel.approximation->realizations), "realisations"});
        for (size_t t = 0; t < channel.tones.size(); ++t) {
            const MeasuredTone& tone = channel.tones[t];
            text += csv_row({c, "tone", tone_name(static_cast<size_t>(tone.index)), "1", std::to_string(tone.bin),
                             component_number(tone.frequency_hz), decibels(tone.level_dbfs),
                             decibels(tone.level_dbfs - channel.mean_tone_dbfs), decibels(degrees(tone.phase_radians)),
                             "", channel.response ? decibels(channel.response->tones[t].gain_db) : "", "", ""});
        }
        for (const MeasuredComponent& m : channel.components)
            text += csv_row({c, "component", expression(m.component, spelling), std::to_string(m.component.order),
                             std::to_string(m.component.bin), component_number(std::fabs(m.component.value)),
                             m.shares_tone ? "" : decibels(m.level_dbfs), m.shares_tone ? "" : decibels(m.level_dbc), "",
                             m.shares_tone ? "in a tone's bin" : m.at_dc ? "at DC" : "", "", "", ""});
        for (const Spur& spur : channel.spurs.spurs)
            text += csv_row({c, "unexpected", "", "", std::to_string(spur.bin), component_number(spur.frequency_hz),
                             decibels(spur.level_dbfs), decibels(spur.level_dbfs - channel.mean_tone_dbfs), "", "", "",
                             "", ""});
    }
    return text;
}

}  // namespace

std::string analysis_json_text(const std::string& title, const PlanSettings& plan, const AnalysisReport& report) {
    std::string text;
    JsonWriter out(text);
    write_json(title, plan, report, out);
    return text;
}

void write_analysis_report(ReportFormat format, const std::string& title, const PlanSettings& plan,
                           const AnalysisReport& report, Spelling spelling, std::optional<size_t> max_rows,
                           const std::function<void(std::string_view)>& sink) {
    if (format == ReportFormat::json) {
        std::string buffer;
        JsonWriter out(buffer, sink);
        write_json(title, plan, report, out);
        return;
    }
    if (format == ReportFormat::csv) {
        sink(csv_text(report, spelling));
        return;
    }
    std::string text = title + "\n" + describe_settings(plan) + "\n" + report.recording.path + ": " +
                       report.recording.format + ", " + std::to_string(report.recording.rate) + " Hz, " +
                       plural(report.recording.channels, "channel") + "; " + std::to_string(report.periods) +
                       " periods averaged after " + std::to_string(report.skip_frames) + " frames skipped\n";
    char line[200];
    std::snprintf(line, sizeof line, "test: %lld periods from %.3f s to %.3f s, %zu parts left out\n",
                  static_cast<long long>(report.test.periods), report.test.start_s, report.test.end_s,
                  report.test.dropped.size());
    text += line;
    for (const DroppedPart& part : report.test.dropped) {
        std::snprintf(line, sizeof line, "  %.3f s to %.3f s: ", part.start_s, part.end_s);
        text += line + part.reason + "\n";
    }
    std::snprintf(line, sizeof line, "clock: %+.4f ppm (standard error %.4f ppm) against the plan's, %s\n",
                  report.clock.ratio_ppm, report.clock.ratio_error_ppm,
                  report.clock.corrected ? "resampled onto the plan's clock" : "analysed as recorded");
    text += line;
    if (!report.realizations.empty()) {
        text += std::to_string(report.realizations.size()) + " realisations:";
        for (const std::string& name : report.realizations) text += " " + name;
        text += "\n";
    }
    for (const ChannelReport& channel : report.channels) text += "\n" + channel_text(report, channel, spelling, max_rows, plan.run.im_order);
    sink(text);
}

std::string analysis_report_text(ReportFormat format, const std::string& title, const PlanSettings& plan,
                                 const AnalysisReport& report, Spelling spelling, std::optional<size_t> max_rows) {
    std::string text;
    write_analysis_report(format, title, plan, report, spelling, max_rows,
                          [&](std::string_view bytes) { text.append(bytes.data(), bytes.size()); });
    return text;
}
