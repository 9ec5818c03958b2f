#include "audio/plan_analysis.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "audio/recording_analysis.h"
#include "core/planner/fft_bins.h"
#include "core/planner/product_listing.h"

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// The first tone off its bin centre, if any: the signal of such a set does
// not repeat every N samples, so no average holds it.
std::optional<size_t> first_off_centre(const std::vector<long double>& tones, const Spectrum& spectrum) {
    for (size_t t = 0; t < tones.size(); ++t)
        if (spectrum.centre_bin(tones[t]) == no_bin) return t;
    return std::nullopt;
}

// The frames the request skips, or why it cannot: seconds at the plan's
// rate (a file's, once checked, is the same), rounded to the nearest
// frame.  The bound is checked before rounding, which beyond it would
// overflow.
std::string skip_frames_of(const AnalyzeRequest& request, const std::string& name, int64_t& frames) {
    if (!request.skip_seconds) {
        frames = static_cast<int64_t>(request.plan.points);
        return "";
    }
    const double exact = *request.skip_seconds * static_cast<double>(request.plan.run.sample_rate);
    if (!(exact >= 0) || exact > static_cast<double>(skip_frames_max)) {
        char text[160];
        std::snprintf(text, sizeof text, ": a skip of %.6g s is %.6g frames, beyond the %lld that can be skipped",
                      *request.skip_seconds, exact, static_cast<long long>(skip_frames_max));
        return name + text;
    }
    frames = static_cast<int64_t>(std::llround(exact));
    return "";
}

// What samples in memory are, as a recording's information says it: a
// whole rate tells their lengths in seconds, another in frames.
RecordingInfo samples_info(const SamplesInMemory& samples, double rate) {
    RecordingInfo about;
    about.path = samples.name;
    about.rate = rate == std::floor(rate) && rate <= INT_MAX ? static_cast<int>(rate) : 0;
    about.format = samples.format;
    return about;
}

ChannelReport channel_report(const Spectrum& spectrum, const std::vector<long double>& tones,
                             const ProductListing& listing, ChannelAnalysis& analysis, std::vector<double>& average,
                             double false_alarm) {
    ChannelReport report;
    report.channel = analysis.channel;
    report.average = std::move(average);
    report.spectrum = std::move(analysis.spectrum);
    const MeasuredSpectrum& measured = report.spectrum;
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
    report.spurs = std::move(analysis.spurs);
    report.expected_false_alarms = false_alarm * static_cast<double>(report.spurs.bins_tested);
    return report;
}

AnalysisReport bad_input(std::string error) {
    AnalysisReport report;
    report.fault = AnalysisFault::bad_input;
    report.error = std::move(error);
    return report;
}

}  // namespace

AnalysisReport analyze_recorded_test(const AnalyzeRequest& request) {
    const PlanSettings& plan = request.plan;
    const Spectrum spectrum(plan);
    if (const std::optional<size_t> off = first_off_centre(request.tones, spectrum)) {
        AnalysisReport report = bad_input("");
        report.off_centre_tone = off;
        return report;
    }
    const double rate = static_cast<double>(plan.run.sample_rate);
    // The file is opened here, once, and read by the average from its start.
    std::optional<Recording> recording;
    if (!request.samples) {
        recording = Recording::open(request.recording);
        if (!recording->ok()) return bad_input(recording->error());
        const std::string problem = check_recording_rate(recording->info(), plan.run.sample_rate);
        if (!problem.empty()) return bad_input(problem);
    }

    // Every component the plan predicts, to list with its level and to keep
    // out of the noise floor.
    ProductFilter filter;
    filter.max_rows = request.max_rows;
    const ProductListing listing = list_products(plan, request.tones, filter);
    if (listing.problem != ComponentProblem::none) {
        AnalysisReport report = bad_input("");
        report.census = listing.problem;
        return report;
    }

    AnalysisSettings settings;
    settings.average.points = plan.points;
    settings.average.channel = request.channel;
    const std::string name = request.samples ? request.samples->name : request.recording;
    std::string problem = skip_frames_of(request, name, settings.average.skip_frames);
    if (!problem.empty()) return bad_input(problem);
    for (const OccupiedBin& bin : listing.occupied) settings.occupied.push_back(bin.bin);
    settings.guard = plan.guard;
    settings.spurs = request.spurs;
    RecordingAnalysis analysis;
    if (!request.samples) {
        analysis = analyze_recording(*recording, settings);
    } else {
        const SamplesInMemory& samples = *request.samples;
        const RecordingInfo about = samples_info(samples, rate);
        analysis = samples.doubles != nullptr
                       ? analyze_samples(samples.doubles, samples.frames, samples.stride, about, rate, settings)
                       : analyze_samples(samples.floats, samples.frames, samples.stride, about, rate, settings);
    }
    if (!analysis.error.empty()) return bad_input(analysis.error);

    AnalysisReport report;
    report.recording = analysis.average.recording;
    report.in_memory = request.samples.has_value();
    report.periods = analysis.average.periods_averaged;
    report.skip_frames = analysis.average.skip_frames;
    report.tail_frames = analysis.average.tail_frames;
    report.damage = damage_message(analysis.average);
    if (!report.damage.empty()) report.fault = AnalysisFault::damaged_recording;
    int64_t listed = 0;
    for (const ProductRow& row : listing.rows) listed += row.component.form != ComponentForm::tone;
    const int64_t all = listing.matching - static_cast<int64_t>(request.tones.size());
    report.components_left_out = all - listed;
    for (size_t c = 0; c < analysis.channels.size(); ++c)
        report.channels.push_back(channel_report(spectrum, request.tones, listing, analysis.channels[c],
                                                 analysis.average.periods[c], request.spurs.false_alarm));
    return report;
}
