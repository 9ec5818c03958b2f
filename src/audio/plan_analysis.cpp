#include "audio/plan_analysis.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "audio/frame_source.h"
#include "audio/occupied_bins.h"
#include "audio/recording_survey.h"
#include "core/planner/component_census.h"
#include "core/planner/fft_bins.h"
#include "core/planner/product_listing.h"
#include "core/planner/whole_bin_products.h"

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// Below this share of the average's power in the tones' bins the
// recording holds another signal than the plan's.
constexpr double plan_share_min = 0.5;

// The first tone off its bin centre, if any: the signal of such a set does
// not repeat every N samples, so no average holds it.
std::optional<size_t> first_off_centre(const std::vector<long double>& tones, const Spectrum& spectrum) {
    for (size_t t = 0; t < tones.size(); ++t)
        if (spectrum.centre_bin(tones[t]) == no_bin) return t;
    return std::nullopt;
}

// What samples in memory are, as a recording's information says it: a
// whole rate tells their lengths in seconds, another in frames.
RecordingInfo samples_info(const SamplesInMemory& samples, double rate) {
    RecordingInfo about;
    about.path = samples.name;
    about.rate = rate == std::floor(rate) && rate <= INT_MAX ? static_cast<int>(rate) : 0;
    about.format = samples.format;
    about.full_scale = RecordingInfo::clip_level_of_floats;
    return about;
}

// Why the spur settings cannot be used, naming the recording; "" when
// they can.
std::string spur_problem(const std::string& path, const SpurSettings& spurs) {
    if (spurs.false_alarm > 0 && spurs.false_alarm < 1) return "";
    return path + ": the false-alarm rate must lie between 0 and 1, not " + std::to_string(spurs.false_alarm);
}

// For a plan made without --fold, the lowest-order component of the folded
// plan in each bin asked for: what a spur there is, folded back from
// beyond the Nyquist frequency.
std::map<int64_t, PlanComponent> folded_components(const PlanSettings& plan, const std::vector<long double>& tones,
                                                   const std::vector<int64_t>& bins) {
    std::map<int64_t, PlanComponent> found;
    if (bins.empty()) return found;
    PlanSettings folded = plan;
    folded.fold = true;
    const Spectrum spectrum(folded);
    WantedBins wanted(spectrum.bins());
    for (int64_t bin : bins) wanted.add(bin);
    take_census(folded, tones, &wanted, [&](const PlanComponent& c) {
        if (c.form == ComponentForm::tone) return true;
        auto at = found.find(c.bin);
        if (at == found.end() || c.order < at->second.order) found[c.bin] = c;
        return true;
    });
    return found;
}

ChannelReport channel_report(const PlanSettings& plan, const Spectrum& spectrum, const std::vector<long double>& tones,
                             const ProductListing& listing, const OccupiedBins& occupied, ChannelAverage& average,
                             int64_t periods, const SpurSettings& spur_settings, double sample_step) {
    ChannelReport report;
    report.channel = average.channel;
    report.periods = periods;
    report.average = std::move(average.average);
    report.spectrum = MeasuredSpectrum(std::move(average.spectrum), plan.points);
    report.noise_power = std::move(average.noise_power);
    const MeasuredSpectrum& measured = report.spectrum;
    const double rate = static_cast<double>(plan.run.sample_rate);
    std::set<int64_t> tone_bins;
    double tone_power = 0;
    for (size_t t = 0; t < tones.size(); ++t) {
        const int64_t bin = spectrum.bin_of(tones[t]);
        if (tone_bins.insert(bin).second) tone_power += measured.power(bin);
        report.tones.push_back({static_cast<int>(t), bin, spectrum.centre(bin), measured.level_dbfs(bin),
                                measured.phase(bin)});
    }
    double tones_power = 0;
    for (size_t t = 0; t < tones.size(); ++t) tones_power += measured.power(spectrum.bin_of(tones[t]));
    const double mean_tone_power = tones.empty() ? 0 : tones_power / static_cast<double>(tones.size());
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
        report.orders.push_back({order, power_dbfs(power.first / tones_power), power.second});

    // The checks.
    report.checks.peak_dbfs = magnitude_dbfs(average.checks.peak);
    report.checks.clipped_samples = average.checks.clipped;
    report.checks.dc_dbfs = magnitude_dbfs(std::fabs(average.checks.mean));
    double all = 0;
    for (size_t k = 1; k <= plan.points / 2; ++k) all += measured.power(static_cast<int64_t>(k));
    report.checks.tone_power_share = all > 0 ? tone_power / all : 0;

    // The noise and what stands above it.
    report.noise = measure_noise_floor(measured, occupied);
    report.spurs = find_unexpected_spurs(measured, occupied, rate, spur_settings);
    report.expected_false_alarms = spur_settings.false_alarm * static_cast<double>(report.spurs.bins_tested);
    report.noise_left = estimate_noise(report.noise_power, occupied, periods);
    // What the samples cannot tell: the step of a sample at the peak (2^-24
    // of it for floats, and for doubles that floats hold, 2^-52 for other
    // doubles), as white noise in a bin.  A
    // float file of a periodic signal rounds every period alike, which the
    // spread cannot see.
    const double step = average.checks.peak * sample_step;
    const double resolution = 4 * step * step / static_cast<double>(plan.points);
    report.residual = estimate_residual(measured, report.noise_power, occupied, periods, spur_settings.false_alarm,
                                        resolution);
    const double band = std::isnan(report.noise_left.band_dbfs) ? nan_value : std::pow(10.0, report.noise_left.band_dbfs / 10);
    report.snr_db = band > 0 ? 10 * std::log10(tones_power / band) : band == 0 ? std::numeric_limits<double>::infinity() : nan_value;

    // Spurs that fold back from beyond the Nyquist frequency.
    report.aliased_from.assign(report.spurs.spurs.size(), std::nullopt);
    if (!plan.fold && !report.spurs.spurs.empty()) {
        std::vector<int64_t> bins;
        for (const Spur& spur : report.spurs.spurs) bins.push_back(static_cast<int64_t>(spur.bin));
        const std::map<int64_t, PlanComponent> folded = folded_components(plan, tones, bins);
        for (size_t s = 0; s < report.spurs.spurs.size(); ++s) {
            const auto at = folded.find(static_cast<int64_t>(report.spurs.spurs[s].bin));
            if (at != folded.end()) report.aliased_from[s] = at->second;
        }
    }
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
    // The file is opened here, once, for what it is; the analysis's
    // readers open it again each for itself.
    std::optional<FrameSource> source;
    double recording_rate = 0;
    if (!request.samples) {
        const Recording recording = Recording::open(request.recording);
        if (!recording.ok()) return bad_input(recording.error());
        source = FrameSource::of_file(recording.info());
        recording_rate = recording.info().rate;
    } else {
        const SamplesInMemory& samples = *request.samples;
        recording_rate = samples.rate > 0 ? samples.rate : rate;
        const RecordingInfo about = samples_info(samples, recording_rate);
        source = samples.doubles != nullptr
                     ? FrameSource::of_samples(samples.doubles, samples.frames, samples.stride, about)
                     : FrameSource::of_samples(samples.floats, samples.frames, samples.stride, about);
    }
    const std::string name = request.samples ? request.samples->name : request.recording;
    const std::string problem = spur_problem(name, request.spurs);
    if (!problem.empty()) return bad_input(problem);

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

    TestSettings settings;
    settings.points = plan.points;
    settings.plan_rate = rate;
    settings.recording_rate = recording_rate;
    for (long double tone : request.tones) settings.tones.push_back(spectrum.bin_of(tone));
    for (const OccupiedBin& bin : listing.occupied) settings.occupied.push_back(bin.bin);
    settings.guard = plan.guard;
    settings.channel = request.channel;
    settings.skip_seconds = request.skip_seconds;
    settings.end_seconds = request.end_seconds;
    settings.max_periods = request.max_periods;
    settings.follow_clock = request.clock == ClockMode::follow;
    settings.threads = request.threads;
    settings.stop = request.stop;
    source->stop_when(request.stop);
    TestAverage average = average_test(*source, settings);
    if (!average.error.empty()) return bad_input(average.error);
    AnalysisReport report;
    report.recording = average.recording;
    report.in_memory = request.samples.has_value();
    if (!average.refusal.empty()) {
        report.fault = AnalysisFault::refused;
        report.error = average.refusal;
        report.notes = average.notes;
        return report;
    }
    report.periods = average.periods;
    report.skip_frames = average.skip_frames;
    report.tail_frames = average.tail_frames;
    report.test = {average.start_s, average.end_s, average.periods, average.dropped};
    report.clock = {average.ratio_ppm, average.ratio_error_ppm, average.corrected, average.recording_rate};
    report.notes = average.notes;
    report.damage = average.damage;
    if (!report.damage.empty()) report.fault = AnalysisFault::damaged_recording;
    int64_t listed = 0;
    for (const ProductRow& row : listing.rows) listed += row.component.form != ComponentForm::tone;
    const int64_t all = listing.matching - static_cast<int64_t>(request.tones.size());
    report.components_left_out = all - listed;
    const OccupiedBins occupied(plan.points, settings.occupied, plan.guard);
    for (ChannelAverage& channel : average.channels) {
        report.channels.push_back(channel_report(plan, spectrum, request.tones, listing, occupied, channel,
                                                 average.periods, request.spurs,
                                                 channel.checks.exact_in_floats ? 0x1p-24 : 0x1p-52));
        report.clipped_samples += report.channels.back().checks.clipped_samples;
    }
    // The average of the plan's signal holds most of its power in the
    // tones' bins; an average that does not is of another signal.
    double share = 0;
    for (const ChannelReport& channel : report.channels) share = std::max(share, channel.checks.tone_power_share);
    if (share < plan_share_min) {
        AnalysisReport refused;
        refused.fault = AnalysisFault::refused;
        char text[160];
        std::snprintf(text, sizeof text,
                      ": not this plan's signal: %.1f %% of the average's power lies in the tones' bins; is ",
                      100 * share);
        refused.error = name + text + name + " the recording?";
        refused.recording = report.recording;
        refused.in_memory = report.in_memory;
        return refused;
    }
    size_t aliased = 0, spurs = 0;
    for (const ChannelReport& channel : report.channels) {
        spurs += channel.spurs.spurs.size();
        for (const std::optional<PlanComponent>& from : channel.aliased_from) aliased += from.has_value();
    }
    if (aliased > 0)
        report.notes.push_back(name + ": " + std::to_string(aliased) + " of the " + std::to_string(spurs) +
                               " unexpected spurs lie where planned components fold back from beyond the Nyquist "
                               "frequency: a plan made with --fold names them");
    return report;
}
