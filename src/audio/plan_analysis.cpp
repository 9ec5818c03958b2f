#include "audio/plan_analysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "audio/frame_source.h"
#include "audio/occupied_bins.h"
#include "audio/real_fft.h"
#include "audio/recording_survey.h"
#include "audio/stimulus_period.h"
#include "core/planner/component_census.h"
#include "core/planner/fft_bins.h"
#include "core/planner/plan_limits.h"
#include "core/planner/product_listing.h"
#include "core/planner/whole_bin_products.h"

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.14159265358979323846;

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

// The spectrum of one period of a stimulus, or why there is none.
struct Stimulus {
    std::string error;
    std::optional<MeasuredSpectrum> spectrum;
};

Stimulus stimulus_of(const StimulusSource& source, const PlanSettings& plan, const std::vector<int64_t>& tone_bins,
                     RealFft& fft) {
    Stimulus stimulus;
    if (!source.given()) return stimulus;
    StimulusPeriod period;
    std::string name = source.path;
    if (source.samples) {
        const SamplesInMemory& s = *source.samples;
        name = s.name;
        period = s.doubles != nullptr ? stimulus_period_of(s.doubles, s.frames, s.stride, plan.points, s.name)
                                      : stimulus_period_of(s.floats, s.frames, s.stride, plan.points, s.name);
    } else {
        period = read_stimulus_period(source.path, plan.points, plan.run.sample_rate);
    }
    if (!period.error.empty()) {
        stimulus.error = period.error;
        return stimulus;
    }
    MeasuredSpectrum spectrum(period.samples, fft);
    const std::string problem = stimulus_problem(spectrum, tone_bins, stimulus_tone_share_min);
    if (!problem.empty()) {
        stimulus.error = name + ": the stimulus " + problem;
        return stimulus;
    }
    stimulus.spectrum = std::move(spectrum);
    return stimulus;
}

// One recording read against the plan: the test found in it and its
// average, the stimulus or the reference its response is against.
struct Reading {
    std::string error;    // bad input, naming the file
    std::string refusal;  // no test of the plan, naming the file (test_average.h)
    TestAverage average;
    std::vector<MeasuredSpectrum> spectra;  // as average.channels
    std::optional<MeasuredSpectrum> stimulus;
    std::optional<MeasuredSpectrum> reference;
    int reference_channel = 0;       // 1-based, in what was averaged; 0 none
    std::vector<size_t> reported;    // the places in average.channels of the channels reported
    int64_t shift = 0;               // the frames before the first averaged period, modulo N
    bool floats = false;             // the source gave floats
};

struct Source {
    std::string path;
    std::optional<SamplesInMemory> samples;
    StimulusSource stimulus;
    std::optional<SamplesInMemory> reference;
};

FrameSource::MemoryChannel memory_channel(const SamplesInMemory& s) { return {s.doubles, s.floats, s.stride}; }

Reading read_source(const AnalyzeRequest& request, const Source& source, TestSettings settings,
                    const std::vector<int64_t>& tone_bins) {
    Reading reading;
    const PlanSettings& plan = request.plan;
    const double rate = static_cast<double>(plan.run.sample_rate);
    RealFft fft(plan.points);
    const Stimulus stimulus = stimulus_of(source.stimulus, plan, tone_bins, fft);
    if (!stimulus.error.empty()) {
        reading.error = stimulus.error;
        return reading;
    }
    reading.stimulus = stimulus.spectrum;
    // The file is opened here, once, for what it is; the analysis's
    // readers open it again each for itself.  A reference in memory is
    // read as a second channel beside the samples, so that both are
    // averaged over the same periods, on the same clock.
    std::optional<FrameSource> frames;
    if (!source.samples) {
        const Recording recording = Recording::open(source.path);
        if (!recording.ok()) {
            reading.error = recording.error();
            return reading;
        }
        const int channels = recording.info().channels;
        const int reference = request.reference_channel;
        if (reference > channels) {
            reading.error = source.path + ": the reference channel " + std::to_string(reference) +
                            " does not exist: the recording has " + std::to_string(channels) +
                            (channels == 1 ? " channel" : " channels");
            return reading;
        }
        if (reference > 0 && reference == request.channel) {
            reading.error = source.path + ": channel " + std::to_string(reference) +
                            " is both the channel analysed and the reference";
            return reading;
        }
        // The reference is averaged in the same reading as the channel.
        if (reference > 0 && settings.channel > 0 && channels > 1 && settings.channel <= channels)
            settings.channel = 0;
        reading.reference_channel = reference;
        frames = FrameSource::of_file(recording.info());
        settings.recording_rate = recording.info().rate;
    } else {
        const SamplesInMemory& s = *source.samples;
        settings.recording_rate = s.rate > 0 ? s.rate : rate;
        std::vector<FrameSource::MemoryChannel> channels{memory_channel(s)};
        if (source.reference) {
            const SamplesInMemory& r = *source.reference;
            if (r.frames != s.frames) {
                reading.error = r.name + ": " + std::to_string(r.frames) + " frames, where " + s.name + " has " +
                                std::to_string(s.frames) + ": a reference must be recorded beside the samples";
                return reading;
            }
            channels.push_back(memory_channel(r));
            reading.reference_channel = 2;
            settings.channel = 0;
        }
        frames = FrameSource::of_channels(std::move(channels), s.frames, samples_info(s, settings.recording_rate));
    }
    frames->stop_when(request.stop);
    reading.floats = frames->floats();
    reading.average = average_test(*frames, settings);
    if (!reading.average.error.empty()) {
        reading.error = reading.average.error;
        return reading;
    }
    if (!reading.average.refusal.empty()) {
        reading.refusal = reading.average.refusal;
        return reading;
    }
    const TestAverage& average = reading.average;
    for (const ChannelAverage& channel : average.channels)
        reading.spectra.emplace_back(channel.spectrum, static_cast<size_t>(plan.points));
    for (size_t c = 0; c < average.channels.size(); ++c) {
        const int number = average.channels[c].channel;
        if (number == reading.reference_channel) {
            const std::string problem = stimulus_problem(reading.spectra[c], tone_bins, reference_tone_share_min);
            if (!problem.empty()) {
                reading.error = source.reference
                                    ? source.reference->name + ": the reference " + problem
                                    : source.path + ": channel " + std::to_string(number) + ", the reference, " + problem;
                return reading;
            }
            reading.reference = reading.spectra[c];
            if (source.samples) continue;  // read beside the samples, not theirs
        }
        if (request.channel == 0 || number == request.channel || source.samples) reading.reported.push_back(c);
    }
    reading.shift = average.skip_frames % static_cast<int64_t>(plan.points);
    return reading;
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

// Every component of the plan's listing but the tones, in its order.
std::vector<MeasuredComponent> every_component(const ProductListing& listing, const std::set<int64_t>& tone_bins,
                                               const MeasuredSpectrum& measured, double mean_tone_dbfs) {
    std::vector<MeasuredComponent> components;
    for (const ProductRow& row : listing.rows) {
        if (row.component.form == ComponentForm::tone) continue;
        const bool shares_tone = tone_bins.count(row.component.bin) > 0;
        const double level = shares_tone ? nan_value : measured.level_dbfs(row.component.bin);
        components.push_back({row.component, level, level - mean_tone_dbfs, shares_tone, row.component.bin == 0,
                              row.sharing});
    }
    return components;
}

// The strongest rows components, strongest first, ties by frequency: the
// bins ranked by their measured power (the tones' last, where components
// have no level of their own) and taken until they hold rows components,
// then those bins' components listed by the census.
std::vector<MeasuredComponent> strongest_components(const PlanSettings& plan, const std::vector<long double>& tones,
                                                    const BinOrders& planned, const std::set<int64_t>& tone_bins,
                                                    const MeasuredSpectrum& measured, double mean_tone_dbfs,
                                                    size_t rows) {
    std::vector<MeasuredComponent> components;
    if (rows == 0) return components;
    std::map<int64_t, int64_t> tones_in;
    for (long double tone : tones) ++tones_in[Spectrum(plan).bin_of(tone)];
    std::vector<int64_t> ranked, last;
    for (size_t b = 0; b < planned.components.size(); ++b) {
        const int64_t bin = static_cast<int64_t>(b);
        if (planned.components[b] - tones_in[bin] <= 0) continue;
        (tone_bins.count(bin) > 0 ? last : ranked).push_back(bin);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](int64_t a, int64_t b) { return measured.power(a) > measured.power(b); });
    ranked.insert(ranked.end(), last.begin(), last.end());
    WantedBins wanted(static_cast<int64_t>(planned.components.size()));
    size_t held = 0;
    for (int64_t bin : ranked) {
        if (held >= rows) break;
        wanted.add(bin);
        held += static_cast<size_t>(planned.components[static_cast<size_t>(bin)] - tones_in[bin]);
    }
    take_census(plan, tones, &wanted, [&](const PlanComponent& c) {
        if (c.form == ComponentForm::tone) return true;
        const bool shares_tone = tone_bins.count(c.bin) > 0;
        const double level = shares_tone ? nan_value : measured.level_dbfs(c.bin);
        components.push_back({c, level, level - mean_tone_dbfs, shares_tone, c.bin == 0,
                              planned.components[static_cast<size_t>(c.bin)] - 1});
        return true;
    });
    std::stable_sort(components.begin(), components.end(), [](const MeasuredComponent& a, const MeasuredComponent& b) {
        if (std::isnan(a.level_dbfs) != std::isnan(b.level_dbfs)) return std::isnan(b.level_dbfs);
        if (a.level_dbfs != b.level_dbfs && !std::isnan(a.level_dbfs)) return a.level_dbfs > b.level_dbfs;
        return std::fabs(a.component.value) < std::fabs(b.component.value);
    });
    if (components.size() > rows) components.resize(rows);
    return components;
}

struct Plan {
    const AnalyzeRequest& request;
    Spectrum spectrum;
    std::vector<int64_t> tone_bins;  // in the plan's order
    std::set<int64_t> tone_set;
    BinOrders planned;
    BinOrders doubled;
    std::optional<ProductListing> listing;  // every component, when all are listed
};

ChannelReport channel_report(const Plan& p, Reading& reading, size_t place, const OccupiedBins& occupied) {
    const PlanSettings& plan = p.request.plan;
    ChannelAverage& average = reading.average.channels[place];
    const int64_t periods = reading.average.periods;
    ChannelReport report;
    report.channel = average.channel;
    report.periods = periods;
    report.average = std::move(average.average);
    report.spectrum = reading.spectra[place];
    report.noise_power = average.noise_power;
    const MeasuredSpectrum& measured = report.spectrum;
    const double rate = static_cast<double>(plan.run.sample_rate);
    double tone_power = 0;
    for (size_t t = 0; t < p.tone_bins.size(); ++t) {
        const int64_t bin = p.tone_bins[t];
        tone_power += measured.power(bin);
        report.tones.push_back({static_cast<int>(t), bin, p.spectrum.centre(bin), measured.level_dbfs(bin),
                                measured.phase(bin)});
    }
    const double mean_tone_power = p.tone_bins.empty() ? 0 : tone_power / static_cast<double>(p.tone_bins.size());
    report.mean_tone_dbfs = power_dbfs(mean_tone_power);
    report.components = p.listing ? every_component(*p.listing, p.tone_set, measured, report.mean_tone_dbfs)
                                  : strongest_components(plan, p.request.tones, p.planned, p.tone_set, measured,
                                                         report.mean_tone_dbfs, *p.request.max_rows);
    // The tones' power once a bin, as the orders and the checks take it.
    double tone_bins_power = 0;
    for (int64_t bin : p.tone_set) tone_bins_power += measured.power(bin);
    OrderLevels orders = measure_order_levels(plan, measured, report.noise_power, p.tone_set, tone_bins_power,
                                              p.planned, p.doubled);
    report.orders = std::move(orders.orders);
    report.sharing = orders.sharing;

    // The checks.
    report.checks.peak_dbfs = magnitude_dbfs(average.checks.peak);
    report.checks.clipped_samples = average.checks.clipped;
    report.checks.dc_dbfs = magnitude_dbfs(std::fabs(average.checks.mean));
    double all = 0;
    for (size_t k = 1; k <= plan.points / 2; ++k) all += measured.power(static_cast<int64_t>(k));
    report.checks.tone_power_share = all > 0 ? tone_bins_power / all : 0;

    // The noise and what stands above it.
    report.noise = measure_noise_floor(measured, occupied);
    report.noise_left = estimate_noise(report.noise_power, occupied, periods);
    // What the samples cannot tell: the step of a sample at the peak (2^-24
    // of it for floats, and for doubles that floats hold, 2^-52 for other
    // doubles), as white noise in a bin.  A float file of a periodic
    // signal rounds every period alike, which the spread cannot see.
    // And what the arithmetic cannot: the rounding of the sums and of the
    // FFT, which grows with log2 N, a few units of the last place of the
    // spectrum's whole power spread over its bins (a margin of 256 over
    // the FFT's bound); it matters only for doubles without noise, where
    // it would otherwise read as distortion in bins that hold none.
    const double step = average.checks.peak * (average.checks.exact_in_floats ? 0x1p-24 : 0x1p-52);
    const double n = static_cast<double>(plan.points);
    const double rounding = 256 * 0x1p-104 * std::log2(n) * all / n;
    const double resolution = std::max(4 * step * step / n, rounding);
    // A spur must stand above what the samples and the arithmetic can
    // tell, by the residual's margin: on a recording without noise the
    // local median the spur search compares with is the rounding itself.
    report.spurs = find_unexpected_spurs(measured, occupied, rate, p.request.spurs);
    const double spur_floor_dbfs = power_dbfs(resolution * residual_threshold(periods, p.request.spurs.false_alarm));
    std::vector<Spur>& found = report.spurs.spurs;
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const Spur& spur) { return !(spur.level_dbfs > spur_floor_dbfs); }),
                found.end());
    report.expected_false_alarms = p.request.spurs.false_alarm * static_cast<double>(report.spurs.bins_tested);
    report.residual = estimate_residual(measured, report.noise_power, occupied, periods, p.request.spurs.false_alarm,
                                        resolution);
    const double band =
        std::isnan(report.noise_left.band_dbfs) ? nan_value : std::pow(10.0, report.noise_left.band_dbfs / 10);
    report.snr_db = band > 0    ? 10 * std::log10(tone_power / band)
                    : band == 0 ? std::numeric_limits<double>::infinity()
                                : nan_value;

    // Spurs that fold back from beyond the Nyquist frequency.
    report.aliased_from.assign(report.spurs.spurs.size(), std::nullopt);
    if (!plan.fold && !report.spurs.spurs.empty()) {
        std::vector<int64_t> bins;
        for (const Spur& spur : report.spurs.spurs) bins.push_back(static_cast<int64_t>(spur.bin));
        const std::map<int64_t, PlanComponent> folded = folded_components(plan, p.request.tones, bins);
        for (size_t s = 0; s < report.spurs.spurs.size(); ++s) {
            const auto at = folded.find(static_cast<int64_t>(report.spurs.spurs[s].bin));
            if (at != folded.end()) report.aliased_from[s] = at->second;
        }
    }

    // The response, and the figures.
    if (reading.stimulus)
        report.response = measure_response(measured, *reading.stimulus, p.tone_bins, rate, reading.shift);
    else if (reading.reference && average.channel != reading.reference_channel)
        report.response = measure_response(measured, *reading.reference, p.tone_bins, rate, 0);
    FigureInputs figures;
    figures.plan = &plan;
    figures.tones = &p.request.tones;
    figures.spectrum = &measured;
    figures.noise_power = &report.noise_power;
    figures.periods = periods;
    figures.planned = &p.planned;
    report.figures = standard_figures(figures);
    return report;
}

// The responses of every realisation at the tones of one channel.
RealizationAtTones at_tones(const Plan& p, const Reading& reading, size_t place) {
    RealizationAtTones at;
    const MeasuredSpectrum& output = reading.spectra[place];
    const MeasuredSpectrum& against = reading.stimulus ? *reading.stimulus : *reading.reference;
    const int64_t shift = reading.stimulus ? reading.shift : 0;
    const DeviceResponse response = measure_response(output, against, p.tone_bins,
                                                     static_cast<double>(p.request.plan.run.sample_rate), shift);
    const std::vector<double>& noise = reading.average.channels[place].noise_power;
    for (size_t t = 0; t < p.tone_bins.size(); ++t) {
        const ToneResponse& tone = response.tones[t];
        at.response.push_back(std::polar(std::pow(10.0, tone.gain_db / 20), tone.phase_degrees * pi / 180));
        const double x = against.power(p.tone_bins[t]);
        at.stimulus_power.push_back(x);
        if (!noise.empty()) at.noise_variance.push_back(noise[static_cast<size_t>(p.tone_bins[t])] / x);
    }
    return at;
}

// The largest difference of delay between realisations that still reads
// as one setup: a recording shifted by a whole sample is another.
constexpr double realization_delay_tolerance = 0.5;

AnalysisReport bad_input(std::string error) {
    AnalysisReport report;
    report.fault = AnalysisFault::bad_input;
    report.error = std::move(error);
    return report;
}

}  // namespace

AnalysisReport analyze_recorded_test(const AnalyzeRequest& request) {
    const PlanSettings& plan = request.plan;
    const std::string name = request.samples ? request.samples->name : request.recording;
    // Before the tones: a plan's bins take the length for a power of two.
    if (!valid_points(plan.points))
        return bad_input(name + ": the FFT length must be " + points_range_text() + ", not " +
                         std::to_string(plan.points));
    const Spectrum spectrum(plan);
    if (const std::optional<size_t> off = first_off_centre(request.tones, spectrum)) {
        AnalysisReport report = bad_input("");
        report.off_centre_tone = off;
        return report;
    }
    const double rate = static_cast<double>(plan.run.sample_rate);
    const std::string problem = spur_problem(name, request.spurs);
    if (!problem.empty()) return bad_input(problem);
    const bool referenced = request.reference_channel > 0 || request.reference.has_value();
    if (request.stimulus.given() && referenced)
        return bad_input(name + ": the response is measured against the stimulus or the reference channel, not both");
    if (request.reference_channel < 0)
        return bad_input(name + ": the reference channel must be a channel number from 1");
    if (!request.realizations.empty() && !request.stimulus.given() && !referenced)
        return bad_input(name + ": several realisations need each its stimulus, or the reference channel");

    // Which orders land in each bin, of the plan and of the plan with its
    // orders doubled, and, when every component is listed, the listing.
    Plan p{request, spectrum, {}, {}, take_bin_orders(plan, request.tones), {}, std::nullopt};
    if (p.planned.problem != ComponentProblem::none) {
        AnalysisReport report = bad_input("");
        report.census = p.planned.problem;
        return report;
    }
    p.doubled = take_bin_orders(doubled_orders(plan), request.tones);
    for (long double tone : request.tones) {
        p.tone_bins.push_back(spectrum.bin_of(tone));
        p.tone_set.insert(p.tone_bins.back());
    }
    if (!request.max_rows) {
        ProductFilter filter;
        filter.max_rows = rows_max;
        p.listing = list_products(plan, request.tones, filter);
        if (p.listing->problem != ComponentProblem::none) {
            AnalysisReport report = bad_input("");
            report.census = p.listing->problem;
            return report;
        }
    }

    TestSettings settings;
    settings.points = plan.points;
    settings.plan_rate = rate;
    settings.tones = p.tone_bins;
    for (size_t b = 0; b < p.planned.components.size(); ++b)
        if (p.planned.components[b] > 0) settings.occupied.push_back(static_cast<int64_t>(b));
    settings.guard = plan.guard;
    settings.channel = request.channel;
    settings.skip_seconds = request.skip_seconds;
    settings.end_seconds = request.end_seconds;
    settings.max_periods = request.max_periods;
    settings.follow_clock = request.clock == ClockMode::follow;
    settings.threads = request.threads;
    Reading reading = read_source(request, {request.recording, request.samples, request.stimulus, request.reference},
                                  settings, p.tone_bins);
    if (!reading.error.empty()) return bad_input(reading.error);
    TestAverage& average = reading.average;
    AnalysisReport report;
    report.recording = average.recording;
    // A reference in memory is read beside the samples, not one of theirs.
    if (request.samples) report.recording.channels = 1;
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
    int64_t all = -static_cast<int64_t>(request.tones.size());
    for (int64_t n : p.planned.components) all += n;
    report.strongest_first = request.max_rows.has_value();
    if (request.stimulus.given())
        report.response_against = request.stimulus.samples ? request.stimulus.samples->name : request.stimulus.path;
    else if (request.reference)
        report.response_against = request.reference->name;
    else if (request.reference_channel > 0)
        report.response_against = "channel " + std::to_string(request.reference_channel);

    // The further realisations, read as the first was.
    std::vector<Reading> others;
    for (const Realization& r : request.realizations) {
        Reading other = read_source(request, {r.recording, r.samples, r.stimulus, r.reference}, settings, p.tone_bins);
        const std::string other_name = r.samples ? r.samples->name : r.recording;
        if (other.error.empty() && !(other.stimulus || other.reference))
            other.error = other_name + ": a realisation needs its stimulus, as the first has";
        if (other.error.empty() && request.stimulus.given() != other.stimulus.has_value())
            other.error = other_name + ": the realisations' responses must all be against stimulus files, or all "
                                       "against the reference";
        if (other.error.empty() && !other.refusal.empty()) other.error = other.refusal;
        if (other.error.empty() && other.average.periods != report.periods)
            other.error = other_name + ": " + std::to_string(other.average.periods) +
                          " periods averaged, where the first recording gives " + std::to_string(report.periods) +
                          ": the realisations must be of one length";
        if (other.error.empty() && !other.average.damage.empty()) other.error = other.average.damage;
        if (!other.error.empty()) return bad_input(other.error);
        others.push_back(std::move(other));
    }
    if (!others.empty()) {
        report.realizations.push_back(name);
        for (const Realization& r : request.realizations)
            report.realizations.push_back(r.samples ? r.samples->name : r.recording);
    }

    const OccupiedBins occupied(plan.points, settings.occupied, plan.guard);
    for (size_t place : reading.reported) {
        std::optional<BestLinearApproximation> approximation;
        if (!others.empty() && average.channels[place].channel != reading.reference_channel) {
            std::vector<RealizationAtTones> at{at_tones(p, reading, place)};
            const auto delay = [&](const Reading& r, size_t c) {
                const MeasuredSpectrum& against = r.stimulus ? *r.stimulus : *r.reference;
                return measure_response(r.spectra[c], against, p.tone_bins, rate,
                                        r.stimulus ? r.shift : 0);
            };
            const DeviceResponse first = delay(reading, place);
            for (size_t o = 0; o < others.size(); ++o) {
                at.push_back(at_tones(p, others[o], place));
                const DeviceResponse other = delay(others[o], place);
                if (first.delay_known && other.delay_known &&
                    std::fabs(other.delay_samples - first.delay_samples) > realization_delay_tolerance) {
                    char text[200];
                    std::snprintf(text, sizeof text,
                                  ": the device's delay reads %.2f samples, where the first recording's reads "
                                  "%.2f: the realisations must be recorded alike (or against a reference channel)",
                                  other.delay_samples, first.delay_samples);
                    return bad_input(report.realizations[o + 1] + text);
                }
            }
            approximation = best_linear_approximation(at);
        }
        ChannelReport channel = channel_report(p, reading, place, occupied);
        channel.approximation = std::move(approximation);
        report.clipped_samples += channel.checks.clipped_samples;
        report.channels.push_back(std::move(channel));
    }
    const int64_t listed = report.channels.empty() ? 0 : static_cast<int64_t>(report.channels.front().components.size());
    report.components_left_out = all - listed;
    report.planned = std::move(p.planned);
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
