#include "audio/plan_analysis.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "audio/period_spread.h"
#include "audio/real_fft.h"
#include "audio/recording_analysis.h"
#include "audio/stimulus_period.h"
#include "core/planner/component_census.h"
#include "core/planner/fft_bins.h"
#include "core/planner/product_listing.h"

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.14159265358979323846;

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

// One recording read against the plan: its average, spectra, noise and
// spurs, the noise of its periods, and what its response is against.
struct Reading {
    std::string error;  // bad input, naming the file
    RecordingAnalysis analysis;
    std::vector<std::vector<double>> noise_power;  // as analysis.channels
    std::optional<MeasuredSpectrum> stimulus;
    std::optional<MeasuredSpectrum> reference;
    int reference_channel = 0;       // 1-based, in the recording; 0 none
    std::vector<size_t> reported;    // the places in analysis.channels of the channels reported
    int64_t shift = 0;               // the frames skipped, modulo N
};

struct Source {
    std::string path;
    std::optional<SamplesInMemory> samples;
    StimulusSource stimulus;
    std::optional<SamplesInMemory> reference;
};

template <typename Sample>
RecordingAnalysis in_memory(const Sample* samples, const SamplesInMemory& s, double rate,
                            const AnalysisSettings& settings) {
    return analyze_samples(samples, s.frames, s.stride, samples_info(s, rate), rate, settings);
}

RecordingAnalysis analysis_of_samples(const SamplesInMemory& s, double rate, const AnalysisSettings& settings) {
    return s.doubles != nullptr ? in_memory(s.doubles, s, rate, settings) : in_memory(s.floats, s, rate, settings);
}

std::vector<double> noise_of_samples(const SamplesInMemory& s, const CoherentAverage& average) {
    return s.doubles != nullptr
               ? period_noise_power(s.doubles, s.stride, average.points, average.skip_frames, average.periods_averaged)
               : period_noise_power(s.floats, s.stride, average.points, average.skip_frames, average.periods_averaged);
}

Reading read_source(const AnalyzeRequest& request, const Source& source, AnalysisSettings settings,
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
    if (!source.samples) {
        Recording recording = Recording::open(source.path);
        if (!recording.ok()) {
            reading.error = recording.error();
            return reading;
        }
        reading.error = check_recording_rate(recording.info(), plan.run.sample_rate);
        if (!reading.error.empty()) return reading;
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
        if (reference > 0 && settings.average.channel > 0 && channels > 1 &&
            settings.average.channel <= channels)
            settings.average.channel = 0;
        reading.analysis = analyze_recording(recording, settings);
        if (!reading.analysis.error.empty()) {
            reading.error = reading.analysis.error;
            return reading;
        }
        const CoherentAverage& average = reading.analysis.average;
        reading.noise_power = period_noise_power(source.path, average.points, average.skip_frames,
                                                 average.periods_averaged, average.channels);
        reading.reference_channel = reference;
    } else {
        reading.analysis = analysis_of_samples(*source.samples, rate, settings);
        if (!reading.analysis.error.empty()) {
            reading.error = reading.analysis.error;
            return reading;
        }
        reading.noise_power.push_back(noise_of_samples(*source.samples, reading.analysis.average));
        if (source.reference) {
            const SamplesInMemory& r = *source.reference;
            if (r.frames != source.samples->frames) {
                reading.error = r.name + ": " + std::to_string(r.frames) + " frames, where " + source.samples->name +
                                " has " + std::to_string(source.samples->frames) +
                                ": a reference must be recorded beside the samples";
                return reading;
            }
            RecordingAnalysis reference = analysis_of_samples(r, rate, settings);
            if (!reference.error.empty()) {
                reading.error = reference.error;
                return reading;
            }
            const std::string problem =
                stimulus_problem(reference.channels.front().spectrum, tone_bins, reference_tone_share_min);
            if (!problem.empty()) {
                reading.error = r.name + ": the reference " + problem;
                return reading;
            }
            reading.reference = std::move(reference.channels.front().spectrum);
        }
    }
    const RecordingAnalysis& analysis = reading.analysis;
    for (size_t c = 0; c < analysis.channels.size(); ++c) {
        const int number = analysis.channels[c].channel;
        if (number == reading.reference_channel) {
            const std::string problem =
                stimulus_problem(analysis.channels[c].spectrum, tone_bins, reference_tone_share_min);
            if (!problem.empty()) {
                reading.error = source.path + ": channel " + std::to_string(number) + ", the reference, " + problem;
                return reading;
            }
            reading.reference = analysis.channels[c].spectrum;
        }
        if (request.channel == 0 || number == request.channel || source.samples) reading.reported.push_back(c);
    }
    reading.shift = analysis.average.skip_frames % static_cast<int64_t>(plan.points);
    return reading;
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

ChannelReport channel_report(const Plan& p, const Reading& reading, size_t place, RecordingAnalysis& analysis) {
    const PlanSettings& plan = p.request.plan;
    ChannelAnalysis& channel = analysis.channels[place];
    ChannelReport report;
    report.channel = channel.channel;
    report.average = std::move(analysis.average.periods[place]);
    report.spectrum = std::move(channel.spectrum);
    const MeasuredSpectrum& measured = report.spectrum;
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
    report.noise_power = reading.noise_power[place];
    report.periods_noise_floor_dbfs = nan_value;
    if (!report.noise_power.empty() && !analysis.occupied.noise_bins().empty()) {
        std::vector<double> powers;
        for (size_t b : analysis.occupied.noise_bins()) powers.push_back(report.noise_power[b]);
        const auto middle = powers.begin() + static_cast<std::ptrdiff_t>(powers.size() / 2);
        std::nth_element(powers.begin(), middle, powers.end());
        report.periods_noise_floor_dbfs = power_dbfs(*middle);
    }
    OrderLevels orders = measure_order_levels(plan, measured, report.noise_power, p.tone_set, tone_power, p.planned,
                                              p.doubled);
    report.orders = std::move(orders.orders);
    report.sharing = orders.sharing;
    report.noise = channel.noise;
    report.spurs = std::move(channel.spurs);
    report.expected_false_alarms = p.request.spurs.false_alarm * static_cast<double>(report.spurs.bins_tested);
    const double rate = static_cast<double>(plan.run.sample_rate);
    if (reading.stimulus)
        report.response = measure_response(measured, *reading.stimulus, p.tone_bins, rate, reading.shift);
    else if (reading.reference && channel.channel != reading.reference_channel)
        report.response = measure_response(measured, *reading.reference, p.tone_bins, rate, 0);
    FigureInputs figures;
    figures.plan = &plan;
    figures.tones = &p.request.tones;
    figures.spectrum = &measured;
    figures.noise_power = &report.noise_power;
    figures.periods = analysis.average.periods_averaged;
    figures.planned = &p.planned;
    report.figures = standard_figures(figures);
    return report;
}

// The responses of every realisation at the tones of one channel.
RealizationAtTones at_tones(const Plan& p, const Reading& reading, size_t place) {
    RealizationAtTones at;
    const MeasuredSpectrum& output = reading.analysis.channels[place].spectrum;
    const MeasuredSpectrum& against = reading.stimulus ? *reading.stimulus : *reading.reference;
    const int64_t shift = reading.stimulus ? reading.shift : 0;
    const DeviceResponse response = measure_response(output, against, p.tone_bins,
                                                     static_cast<double>(p.request.plan.run.sample_rate), shift);
    const std::vector<double>& noise = reading.noise_power[place];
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
    const Spectrum spectrum(plan);
    if (const std::optional<size_t> off = first_off_centre(request.tones, spectrum)) {
        AnalysisReport report = bad_input("");
        report.off_centre_tone = off;
        return report;
    }
    const std::string name = request.samples ? request.samples->name : request.recording;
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

    AnalysisSettings settings;
    settings.average.points = plan.points;
    settings.average.channel = request.channel;
    std::string problem = skip_frames_of(request, name, settings.average.skip_frames);
    if (!problem.empty()) return bad_input(problem);
    for (size_t b = 0; b < p.planned.components.size(); ++b)
        if (p.planned.components[b] > 0) settings.occupied.push_back(static_cast<int64_t>(b));
    settings.guard = plan.guard;
    settings.spurs = request.spurs;
    Reading reading = read_source(request, {request.recording, request.samples, request.stimulus, request.reference},
                                  settings, p.tone_bins);
    if (!reading.error.empty()) return bad_input(reading.error);
    RecordingAnalysis& analysis = reading.analysis;

    AnalysisReport report;
    report.recording = analysis.average.recording;
    report.in_memory = request.samples.has_value();
    report.periods = analysis.average.periods_averaged;
    report.skip_frames = analysis.average.skip_frames;
    report.tail_frames = analysis.average.tail_frames;
    report.damage = damage_message(analysis.average);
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
        if (other.error.empty() && other.analysis.average.periods_averaged != report.periods)
            other.error = other_name + ": " + std::to_string(other.analysis.average.periods_averaged) +
                          " periods averaged, where the first recording gives " + std::to_string(report.periods) +
                          ": the realisations must be of one length";
        if (other.error.empty() && other.analysis.average.damage.found) other.error = damage_message(other.analysis.average);
        if (!other.error.empty()) return bad_input(other.error);
        others.push_back(std::move(other));
    }
    if (!others.empty()) {
        report.realizations.push_back(name);
        for (const Realization& r : request.realizations)
            report.realizations.push_back(r.samples ? r.samples->name : r.recording);
    }

    for (size_t place : reading.reported) {
        std::optional<BestLinearApproximation> approximation;
        if (!others.empty() && analysis.channels[place].channel != reading.reference_channel) {
            std::vector<RealizationAtTones> at{at_tones(p, reading, place)};
            const double rate = static_cast<double>(plan.run.sample_rate);
            const auto delay = [&](const Reading& r, size_t c) {
                const MeasuredSpectrum& against = r.stimulus ? *r.stimulus : *r.reference;
                return measure_response(r.analysis.channels[c].spectrum, against, p.tone_bins, rate,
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
        ChannelReport channel = channel_report(p, reading, place, analysis);
        channel.approximation = std::move(approximation);
        report.channels.push_back(std::move(channel));
    }
    const int64_t listed = report.channels.empty() ? 0 : static_cast<int64_t>(report.channels.front().components.size());
    report.components_left_out = all - listed;
    report.planned = std::move(p.planned);
    return report;
}
