#include "audio/test_average.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "audio/bin_levels.h"
#include "audio/clock_estimate.h"
#include "audio/occupied_bins.h"
#include "audio/period_agreement.h"
#include "audio/period_stream.h"
#include "audio/real_fft.h"
#include "audio/signal_span.h"
#include "audio/spectrum_moments.h"
#include "audio/work_threads.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The passes over the periods keep their threads' memory within this much
// in all: with the rest of the analysis (the libraries, the combined sums,
// the figures of every period) 65536 points of a stereo recording stay
// under 64 MiB on any number of threads, six at most there.
constexpr size_t average_memory_budget = size_t{36} << 20;
// Whole periods a block of work holds: about 2^21 samples, from 2 to 64.
// A block reads one period more at each end, for the pairs of its first
// and last periods: at 65536 points, 32 periods a block, a sixteenth more
// reading (and resampling), and 27 blocks in ten minutes at 96 kHz to
// share among the threads, of which memory allows six there.
constexpr size_t block_samples = size_t{1} << 21;
// Frames a period may reach past the end found for the signal.
constexpr int64_t span_slack = 64;
// Parts of a pair's difference, for its burst.
constexpr size_t burst_parts = 32;
// Bins each side of a tone whose spread gives the noise near it.
constexpr int64_t near_bins = 32;
// A clock error below this is none: two clocks that are not one differ by
// 10^-7 or more, and the estimate of one clock against itself is a
// thousand times below this.
constexpr double clock_error_floor = 1e-11;
// A clock error is followed when the estimate is this many standard
// errors from 0.
constexpr double clock_significance = 3;

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

// "3000 frames (0.0625 s)"
std::string length_text(int64_t frames, double rate) {
    char text[96];
    if (rate > 0)
        std::snprintf(text, sizeof text, "%lld frames (%.6g s)", static_cast<long long>(frames),
                      static_cast<double>(frames) / rate);
    else
        std::snprintf(text, sizeof text, "%lld frames", static_cast<long long>(frames));
    return text;
}

std::string too_short(const RecordingInfo& info, double rate, int64_t frames, int64_t skip, int64_t period) {
    std::string text = info.path + ": " + length_text(frames, rate) + " long";
    if (frames < info.frames_promised && info.frames_promised != std::numeric_limits<int64_t>::max())
        text += " (damaged: its header promises " + std::to_string(info.frames_promised) + ")";
    return text + "; the analysis needs at least " + length_text(skip + period, rate) + ": " + std::to_string(skip) +
           " skipped and one period of " + std::to_string(period);
}

bool power_of_two(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Whether a clock error left in the periods would show (test_average.h's
// decision to follow the clock): a tone at bin k then lies k error bins
// off its bin in every period, leaking about (A k error)^2 into each
// neighbour (the first sidelobe of the Dirichlet kernel at small
// offsets), and turns k error of a turn from period to period, which
// lowers its average by (pi k error P)^2 / 6 in power: it shows when the
// leak stands above the noise the average holds in a bin, or the tone's
// level moves by more than 0.001 dB.
bool leak_shows(double error, const std::vector<std::vector<double>>& amplitude, const std::vector<int64_t>& tones,
                const std::vector<double>& noise_per_bin, double periods) {
    error = std::fabs(error);
    if (!(error > clock_error_floor)) return false;
    for (size_t c = 0; c < amplitude.size(); ++c)
        for (size_t t = 0; t < tones.size(); ++t) {
            const double offset = static_cast<double>(tones[t]) * error;
            const double leak = amplitude[c][t] * amplitude[c][t] * offset * offset;
            if (leak > noise_per_bin[c]) return true;
            const double turn = pi * offset * periods;
            if (amplitude[c][t] > 0 && turn * turn / 6 > 2.3e-4) return true;
        }
    return false;
}

// One thread's tools for reading periods: two transforms a channel, the
// input of one holding the period just read, the other's the period
// before, which is transformed in place once the pair is seen, its
// spectrum then kept in that transform's own buffer until the period is
// judged: no copy of a period or of a spectrum is made.
struct Worker {
    std::unique_ptr<PeriodStream> stream;
    std::vector<std::unique_ptr<RealFft>> ffts[2];  // per channel, each
    int now = 0;  // which of the two holds the period just read
    std::vector<const std::complex<double>*> spectra;
    std::vector<double*> samples(int which) const {
        std::vector<double*> out;
        for (const std::unique_ptr<RealFft>& fft : ffts[which]) out.push_back(fft->input());
        return out;
    }
};

struct Layout {
    PeriodGrid grid;
    int64_t periods = 0;  // candidates
    size_t block = 1;     // periods a block of work
};

struct Pass {
    std::string error;
    std::vector<PeriodFigures> figures;
    std::vector<PeriodFault> fault;     // per period
    std::vector<char> kept;
    std::vector<SpectrumMoments> moments;  // per channel
};

class Averager {
public:
    Averager(const FrameSource& source, const TestSettings& settings, const std::vector<int>& channels)
        : source_(source), settings_(settings), channels_(channels),
          occupied_(settings.points, settings.occupied, settings.guard) {
        const size_t points = settings.points;
        for (size_t k : occupied_.noise_bins()) free_.push_back(k);
        for (int64_t bin : settings.tones) {
            std::vector<size_t> near;
            for (size_t k : free_)
                if (std::llabs(static_cast<int64_t>(k) - bin) <= near_bins) near.push_back(k);
            near_.push_back(near);
        }
        scale_ = 2.0 / static_cast<double>(points);
    }

    // The reference, then every period; the figures of all, the sums of
    // those that agree.
    Pass run(const Layout& layout, unsigned threads);

private:
    void figures_of(Worker& worker, int which, double delay, PeriodFigures& figures,
                    std::vector<std::vector<std::complex<double>>>* near);
    // sets: 1 for a worker that reads single periods, 2 for pairs.
    void make_worker(Worker& worker, const Layout& layout, int sets) const;
    // A worker's memory, in bytes.
    size_t worker_memory(const Layout& layout, int sets) const;

    const FrameSource& source_;
    const TestSettings& settings_;
    std::vector<int> channels_;
    OccupiedBins occupied_;
    std::vector<size_t> free_;
    std::vector<std::vector<size_t>> near_;  // per tone, the free bins near it
    double scale_;
    AgreementReference reference_;
};

// A resampler's own memory, its filter and buffers (measured: 1.6 MB for
// two channels), rounded up.
constexpr size_t resampler_memory = size_t{2} << 20;

size_t Averager::worker_memory(const Layout& layout, int sets) const {
    // Each transform: its samples and its spectrum, 8 N bytes each.
    return settings_.points * channels_.size() * 16 * static_cast<size_t>(sets) +
           (layout.grid.direct() ? 0 : resampler_memory);
}

void Averager::make_worker(Worker& worker, const Layout& layout, int sets) const {
    const size_t points = settings_.points;
    worker.stream = std::make_unique<PeriodStream>(source_, channels_, points, layout.grid);
    for (int which = 0; which < 2; ++which) {
        worker.ffts[which].clear();
        if (which < sets)
            for (size_t c = 0; c < channels_.size(); ++c) worker.ffts[which].push_back(std::make_unique<RealFft>(points));
    }
    worker.now = 0;
    worker.spectra.assign(channels_.size(), nullptr);
}

// The figures of the period in the transforms which (0 or 1), transformed
// in place, its spectra left in worker.spectra; with near, the values of
// the free bins near each tone appended there.
void Averager::figures_of(Worker& worker, int which, double delay, PeriodFigures& figures,
                          std::vector<std::vector<std::complex<double>>>* near) {
    const size_t points = settings_.points;
    const size_t tones = settings_.tones.size();
    figures.tones.resize(channels_.size() * tones);
    figures.free_power.resize(channels_.size());
    for (size_t c = 0; c < channels_.size(); ++c) {
        worker.spectra[c] = worker.ffts[which][c]->forward_in_place();
        const std::complex<double>* bins = worker.spectra[c];
        for (size_t t = 0; t < tones; ++t) {
            const int64_t bin = settings_.tones[t];
            figures.tones[c * tones + t] = bins[static_cast<size_t>(bin)] * scale_ * undelay_factor(bin, delay, points);
        }
        double power = 0;
        for (size_t k : free_) power += std::norm(bins[k] * scale_);
        figures.free_power[c] = power;
        if (near != nullptr) {
            for (size_t t = 0; t < tones; ++t) {
                std::vector<std::complex<double>>& values = (*near)[c * tones + t];
                for (size_t k : near_[t])
                    values.push_back(bins[k] * scale_ * undelay_factor(static_cast<int64_t>(k), delay, points));
            }
        }
    }
}

Pass Averager::run(const Layout& layout, unsigned threads) {
    Pass pass;
    const size_t points = settings_.points;
    const size_t channels = channels_.size();
    const size_t tones = settings_.tones.size();
    const int64_t periods = layout.periods;

    // The reference: periods spread over the test, or all of a short one.
    std::vector<int64_t> sample;
    if (periods <= static_cast<int64_t>(2 * reference_periods)) {
        for (int64_t p = 0; p < periods; ++p) sample.push_back(p);
    } else {
        for (size_t i = 0; i < reference_periods; ++i)
            sample.push_back(static_cast<int64_t>(std::llround(static_cast<double>(i) * static_cast<double>(periods - 1) /
                                                               static_cast<double>(reference_periods - 1))));
    }
    std::vector<PeriodFigures> reference_figures(sample.size());
    std::vector<std::vector<std::vector<std::complex<double>>>> near(
        sample.size(), std::vector<std::vector<std::complex<double>>>(channels * tones));
    std::vector<std::string> errors(sample.size());
    const unsigned reference_threads =
        work_threads(threads, sample.size(), worker_memory(layout, 1), average_memory_budget);
    {
        std::vector<Worker> workers(reference_threads);
        run_items(reference_threads, sample.size(), [&](size_t i, unsigned w) {
            Worker& worker = workers[w];
            if (!worker.stream) make_worker(worker, layout, 1);
            const std::vector<double*> out = worker.samples(0);
            if (!worker.stream->start(sample[i]) || !worker.stream->next(out.data())) {
                errors[i] = worker.stream->error();
                return;
            }
            figures_of(worker, 0, worker.stream->delay(), reference_figures[i], &near[i]);
        });
    }
    for (const std::string& e : errors)
        if (!e.empty()) {
            pass.error = e;
            return pass;
        }
    // The noise near each tone: the median over its free bins of their
    // variance across the sample.
    std::vector<double> near_noise(channels * tones, 0.0);
    if (sample.size() >= 2) {
        for (size_t v = 0; v < channels * tones; ++v) {
            const size_t bins = near[0][v].size();
            std::vector<double> variance;
            for (size_t b = 0; b < bins; ++b) {
                std::complex<double> mean = 0;
                for (size_t i = 0; i < sample.size(); ++i) mean += near[i][v][b];
                mean /= static_cast<double>(sample.size());
                double sum = 0;
                for (size_t i = 0; i < sample.size(); ++i) sum += std::norm(near[i][v][b] - mean);
                variance.push_back(sum / static_cast<double>(sample.size() - 1));
            }
            if (!variance.empty()) {
                std::nth_element(variance.begin(), variance.begin() + static_cast<std::ptrdiff_t>(bins / 2),
                                 variance.end());
                near_noise[v] = variance[bins / 2];
            }
        }
    }
    reference_ = make_reference(reference_figures, near_noise, channels, tones, free_.size());

    // Every period, in blocks.
    pass.figures.assign(static_cast<size_t>(periods), {});
    pass.fault.assign(static_cast<size_t>(periods), PeriodFault::none);
    pass.kept.assign(static_cast<size_t>(periods), 0);
    pass.moments.assign(channels, SpectrumMoments(points / 2 + 1));
    const size_t blocks = static_cast<size_t>((periods + static_cast<int64_t>(layout.block) - 1) /
                                              static_cast<int64_t>(layout.block));
    // A worker's transforms and its block's sums (12 N bytes a channel).
    const size_t each = worker_memory(layout, 2) + points * channels * 12;
    const unsigned used = work_threads(threads, blocks, each, average_memory_budget);
    std::vector<Worker> workers(used);
    std::vector<std::vector<SpectrumMoments>> sums(used);
    std::vector<std::string> block_errors(blocks);
    Turns turns;
    run_items(used, blocks, [&](size_t b, unsigned w) {
        Worker& worker = workers[w];
        if (!worker.stream) {
            make_worker(worker, layout, 2);
            sums[w].assign(channels, SpectrumMoments(points / 2 + 1));
        }
        for (SpectrumMoments& m : sums[w]) m.clear();
        const int64_t first = static_cast<int64_t>(b * layout.block);
        const int64_t last = std::min<int64_t>(first + static_cast<int64_t>(layout.block), periods) - 1;
        // One period more on each side, for the pairs of the block's first
        // and last periods.
        const int64_t read_first = std::max<int64_t>(first - 1, 0);
        const int64_t read_last = std::min<int64_t>(last + 1, periods - 1);
        std::string& error = block_errors[b];
        if (!worker.stream->start(read_first)) error = worker.stream->error();
        double left = -1;  // the burst of the pending period's pair before it
        const auto settle = [&](int64_t q, double right) {
            // Period q, whose samples are in the transforms before the ones
            // just read, judged and added.
            PeriodFigures& figures = pass.figures[static_cast<size_t>(q)];
            figures.burst = left;
            figures_of(worker, 1 - worker.now, worker.stream->delay(), figures, nullptr);
            PeriodFault fault = judge_period(reference_, figures);
            const bool has_left = q > 0, has_right = q < periods - 1;
            const bool glitch = (has_left || has_right) && (!has_left || bursts(left)) && (!has_right || bursts(right));
            if (fault == PeriodFault::none && glitch) fault = PeriodFault::burst;
            pass.fault[static_cast<size_t>(q)] = fault;
            if (fault != PeriodFault::none) return;
            pass.kept[static_cast<size_t>(q)] = 1;
            for (size_t c = 0; c < channels; ++c)
                sums[w][c].add(worker.spectra[c]);
        };
        for (int64_t p = read_first; p <= read_last && error.empty(); ++p) {
            const std::vector<double*> now = worker.samples(worker.now);
            if (!worker.stream->next(now.data())) {
                error = worker.stream->error();
                break;
            }
            double burst = -1;
            if (p > read_first) {
                const std::vector<double*> before = worker.samples(1 - worker.now);
                for (size_t c = 0; c < channels; ++c)
                    burst = std::max(burst, pair_burst(now[c], before[c], points, burst_parts));
            }
            if (p - 1 >= first && p - 1 <= last && p > read_first) {
                settle(p - 1, burst);
                left = burst;
            } else if (p == first) {
                left = burst;
            }
            worker.now = 1 - worker.now;
        }
        if (error.empty() && read_last == last) settle(last, -1);
        for (SpectrumMoments& m : sums[w]) m.undelay(worker.stream->delay(), points);
        if (!turns.wait(b)) return;
        for (size_t c = 0; c < channels; ++c) pass.moments[c].combine(sums[w][c]);
        turns.done(b);
    }, &turns);
    for (const std::string& e : block_errors)
        if (!e.empty()) {
            pass.error = e;
            break;
        }
    return pass;
}

// The refusal of a recording that holds another signal than the plan's:
// what the middle window showed of its best channel, and what its own
// peaks fit, if anything.
std::string not_the_plans_signal(const std::string& name, const ClockEstimate& estimate, size_t best, size_t tones,
                                 size_t points) {
    char text[200];
    std::snprintf(text, sizeof text,
                  ": not this plan's signal: %.1f %% of its power lies in the tones' bins, and %zu of the %zu "
                  "tones stand above their neighbours",
                  100 * estimate.tone_share[best], estimate.tones_standing[best], tones);
    if (estimate.peaks_points == 0) return name + text + "; is " + name + " the recording?";
    std::string bins;
    for (size_t i = 0; i < estimate.peaks_bins.size(); ++i) bins += (i ? ", " : "") + std::to_string(estimate.peaks_bins[i]);
    std::string hint = "; the tones of a " + std::to_string(estimate.peaks_points) + "-point plan would fit: bins " + bins;
    if (estimate.peaks_points <= points) hint += " (the plan's own length, but not its tones)";
    return name + text + hint;
}

// The warning of a damaged recording: where its data ends, and what was
// analysed before.
std::string damage_text(const std::string& name, const RecordingSurvey& survey, int64_t promised, int64_t kept) {
    std::string text = name + ": damaged: ";
    if (survey.read_failure.empty())
        text += "the data ends after " + std::to_string(survey.frames) + " of the " + std::to_string(promised) +
                " frames its header promises";
    else if (promised == std::numeric_limits<int64_t>::max())
        text += "reading failed after " + std::to_string(survey.frames) + " frames (" + survey.read_failure + ")";
    else
        text += "reading failed after " + std::to_string(survey.frames) + " of " + std::to_string(promised) +
                " frames (" + survey.read_failure + ")";
    return text + (kept == 1 ? "; the 1 whole period before the damage was analysed"
                             : "; the " + std::to_string(kept) + " whole periods before the damage were analysed");
}

}  // namespace

TestAverage average_test(const FrameSource& source, const TestSettings& settings) {
    TestAverage result;
    const RecordingInfo& info = source.info();
    result.recording = info;
    const double rate = settings.recording_rate > 0 ? settings.recording_rate : static_cast<double>(info.rate);
    result.recording_rate = rate;
    const std::string& name = info.path;
    const size_t points = settings.points;
    if (!power_of_two(points) || points < average_points_min || points > average_points_max) {
        result.error = name + ": the FFT length must be a power of two from " + std::to_string(average_points_min) +
                       " to " + std::to_string(average_points_max) + ", not " + std::to_string(points);
        return result;
    }
    if (settings.channel < 0 || settings.channel > info.channels) {
        result.error = name + ": channel " + std::to_string(settings.channel) + " does not exist: the recording has " +
                       std::to_string(info.channels) + (info.channels == 1 ? " channel" : " channels");
        return result;
    }
    if (settings.max_periods && *settings.max_periods < 2) {
        result.error = name + ": at most " + std::to_string(*settings.max_periods) +
                       " periods: the analysis needs two that agree";
        return result;
    }
    if (!(rate > 0)) {
        result.error = name + ": the recording's rate is " + std::to_string(info.rate) + " Hz";
        return result;
    }
    std::vector<int> channels;
    if (settings.channel > 0) channels.push_back(settings.channel);
    else
        for (int c = 1; c <= info.channels; ++c) channels.push_back(c);

    // The recording's frames a period of the plan spans, at its nominal rate.
    const long double nominal = static_cast<long double>(rate) / static_cast<long double>(settings.plan_rate);
    const long double period_frames = nominal * static_cast<long double>(points);
    const int64_t period_whole = static_cast<int64_t>(std::llround(period_frames));
    int64_t top_tone = 0;
    for (int64_t bin : settings.tones) top_tone = std::max(top_tone, bin);
    const double top_hz = static_cast<double>(top_tone) * settings.plan_rate / static_cast<double>(points);
    if (nominal != 1 && !(top_hz < rate / 2 * 0.99)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      ": the recording's rate is %.12g Hz, the plan's is %.12g Hz: its tones, up to %.12g Hz, lie "
                      "beyond what the recording holds",
                      rate, settings.plan_rate, top_hz);
        result.error = name + text;
        return result;
    }
    if (nominal != 1 && (nominal > 256 || nominal < 1.0L / 256)) {
        char text[160];
        std::snprintf(text, sizeof text, ": the recording's rate is %.12g Hz, the plan's is %.12g Hz: too far apart",
                      rate, settings.plan_rate);
        result.error = name + text;
        return result;
    }
    int64_t skip = period_whole;
    if (settings.skip_seconds) {
        const double exact = *settings.skip_seconds * rate;
        if (!(exact >= 0) || exact > static_cast<double>(skip_frames_max)) {
            char text[160];
            std::snprintf(text, sizeof text, ": a skip of %.6g s is %.6g frames, beyond the %lld that can be skipped",
                          *settings.skip_seconds, exact, static_cast<long long>(skip_frames_max));
            result.error = name + text;
            return result;
        }
        skip = static_cast<int64_t>(std::llround(exact));
    }
    const bool length_known = info.frames != std::numeric_limits<int64_t>::max();
    if (length_known && info.frames - period_whole < skip) {
        result.error = too_short(info, rate, info.frames, skip, period_whole);
        return result;
    }

    // A stop ends each pass early (its reads give nothing); what the pass
    // made of that is no answer.
    const auto stopped = [&] {
        if (!source.stopped()) return false;
        result = TestAverage();
        result.error = name + ": " + average_stopped_text;
        return true;
    };

    // 1. The survey.
    const int64_t block = std::max<int64_t>(64, std::llround(period_frames / 64));
    const RecordingSurvey survey = survey_recording(source, channels, block, settings.threads);
    if (stopped()) return result;
    if (!survey.error.empty()) {
        result.error = survey.error;
        return result;
    }
    result.frames_read = survey.frames;
    if (survey.frames - period_whole < skip) {
        result.error = too_short(info, rate, survey.frames, skip, period_whole);
        if (!survey.read_failure.empty()) result.error += " (" + survey.read_failure + ")";
        return result;
    }
    for (const ChannelSurvey& channel : survey.channels) {
        ChannelAverage average;
        average.channel = channel.channel;
        average.checks = channel;
        result.channels.push_back(average);
    }
    double peak = 0;
    for (const ChannelSurvey& channel : survey.channels) peak = std::max(peak, channel.peak);
    char peak_text[64];
    std::snprintf(peak_text, sizeof peak_text, "its peak is %.1f dBFS", magnitude_dbfs(peak));
    // The passes after the survey read no further than the data it found.
    FrameSource data = source;
    data.end_at(survey.frames);
    const SignalSpan span = find_signal_span(data, channels, survey);
    if (stopped()) return result;
    if (!span.error.empty()) {
        result.error = span.error;
        return result;
    }
    if (span.silent) {
        result.refusal = name + ": no signal: the recording is silent (every sample is 0, its peak -inf dBFS)";
        return result;
    }
    int64_t low = std::max(span.begin, skip);
    int64_t high = span.end;
    if (settings.end_seconds) high = std::min<int64_t>(high, static_cast<int64_t>(std::floor(*settings.end_seconds * rate)));
    const auto too_little = [&](int64_t from, int64_t to) {
        return name + ": " + seconds_text(static_cast<double>(std::max<int64_t>(to - from, 0)) / rate) +
               " of steady signal, a period is " + seconds_text(static_cast<double>(period_frames) / rate) +
               ": the analysis needs two periods that agree";
    };
    if (static_cast<long double>(high - low) < 2 * period_frames) {
        result.refusal = too_little(low, high);
        return result;
    }

    // 2. The clock, and whether the recording holds the plan's signal.
    ClockSettings clock;
    clock.points = points;
    clock.plan_rate = settings.plan_rate;
    clock.tones = settings.tones;
    clock.channels = channels;
    clock.begin = low;
    clock.end = high;
    clock.threads = settings.threads;
    clock.recording_rate = rate;
    const ClockEstimate estimate = estimate_clock(data, clock);
    if (stopped()) return result;
    if (!estimate.error.empty()) {
        result.error = estimate.error;
        return result;
    }
    if (!estimate.signal) {
        result.refusal = name + ": no signal: no tone of the plan stands above the recording's noise (" + peak_text + ")";
        return result;
    }
    bool plan_signal = false;
    size_t best = 0;
    for (size_t c = 0; c < channels.size(); ++c) {
        if (estimate.tones_standing[c] * 2 >= settings.tones.size() && estimate.tone_share[c] >= 0.5) plan_signal = true;
        if (estimate.tone_share[c] > estimate.tone_share[best]) best = c;
    }
    if (!plan_signal) {
        result.refusal = not_the_plans_signal(name, estimate, best, settings.tones.size(), points);
        return result;
    }
    const double error = estimate.rho - 1;
    result.ratio_ppm = error * 1e6;
    result.ratio_error_ppm = estimate.rho_error * 1e6;
    if (std::fabs(error) > clock_error_max) {
        char text[200];
        std::snprintf(text, sizeof text,
                      ": the recording's clock is %.0f ppm from the plan's, beyond the +-1000 ppm that can be followed",
                      error * 1e6);
        result.refusal = name + text;
        return result;
    }

    // The decision: resample when the rates differ, or when the clock's
    // leak would show.
    const double expected_periods = static_cast<double>((high - low) / period_frames);
    std::vector<double> noise_per_bin;
    for (double variance : estimate.noise_variance)
        noise_per_bin.push_back(4 * variance / (static_cast<double>(points) * std::max(expected_periods, 1.0)));
    const bool significant = std::fabs(error) > clock_significance * estimate.rho_error;
    long double rho_used = 1;
    if (settings.follow_clock && significant &&
        leak_shows(error, estimate.tone_amplitude, settings.tones, noise_per_bin, expected_periods))
        rho_used = estimate.rho;
    if (nominal != 1 && settings.follow_clock) rho_used = estimate.rho;
    if (nominal != 1) {
        char text[200];
        std::snprintf(text, sizeof text, ": recorded at %.12g Hz: resampled to the plan's %.12g Hz", rate,
                      settings.plan_rate);
        result.notes.push_back(name + text);
    }

    // 3 and 4, once more on a better clock when the average asks for it.
    Averager averager(data, settings, channels);
    Pass pass;
    Layout layout;
    for (int attempt = 0; attempt < 2; ++attempt) {
        layout = Layout();
        layout.grid.ratio = nominal * rho_used;
        layout.grid.origin = static_cast<long double>(low);
        // Resampled, the periods keep the filter's reach from the signal's
        // edges, and room for the resampler to start and end in the data.
        const int64_t margin = resampler_margin(layout.grid);
        const int64_t reach = resampler_reach(layout.grid);
        const bool edge_before = low > 0 && low == span.begin;
        const bool edge_after = high < survey.frames && high == span.end;
        layout.grid.origin = static_cast<long double>(std::max<int64_t>(low + (edge_before ? reach : 0), margin));
        // The test's end is found to a few samples (signal_span.h): a period
        // may reach a little past it, and if it then holds silence, it
        // disagrees and is left out.
        const int64_t slack = std::min<int64_t>(span_slack, period_whole / 64);
        const long double room =
            static_cast<long double>(std::min<int64_t>(high + slack - (edge_after ? reach : 0), survey.frames - margin)) -
            layout.grid.origin;
        const long double span_period = layout.grid.ratio * static_cast<long double>(points);
        layout.periods = room > 0 ? static_cast<int64_t>(std::floor(room / span_period)) : 0;
        if (settings.max_periods) layout.periods = std::min(layout.periods, *settings.max_periods);
        if (layout.periods < 2) {
            result.refusal = too_little(low, high);
            if (margin > 0) {
                char text[120];
                std::snprintf(text, sizeof text, " (with %s the resampler needs at each end)",
                              seconds_text(static_cast<double>(std::max(margin, reach)) / rate).c_str());
                result.refusal += text;
            }
            return result;
        }
        layout.block = std::clamp<size_t>(block_samples / points, 2, 64);
        // The steep filter only where the plan's bins reach beyond 0.9 of
        // the Nyquist frequency (period_stream.h).
        int64_t highest = 0;
        for (int64_t bin : settings.occupied) highest = std::max<int64_t>(highest, static_cast<int64_t>(fold_bin(bin, points)));
        layout.grid.steep = static_cast<double>(highest) > 0.45 * static_cast<double>(points);
        pass = averager.run(layout, settings.threads);
        if (stopped()) return result;
        if (!pass.error.empty()) {
            result.error = pass.error;
            return result;
        }
        // The clock, from the periods that hold no glitch.
        std::vector<char> steady(pass.kept.size());
        size_t glitch_free = 0;
        for (size_t p = 0; p < steady.size(); ++p) {
            steady[p] = pass.fault[p] == PeriodFault::none || pass.fault[p] == PeriodFault::tones;
            if (steady[p]) ++glitch_free;
        }
        AgreementReference whole;
        {
            std::vector<PeriodFigures> all;
            for (size_t p = 0; p < steady.size(); ++p)
                if (steady[p]) all.push_back(pass.figures[p]);
            if (all.empty()) break;
            std::vector<double> near(channels.size() * settings.tones.size(), 0.0);
            whole = make_reference(all, near, channels.size(), settings.tones.size(), 1);
        }
        const ClockDrift drift = clock_drift(pass.figures, steady, whole, settings.tones);
        std::vector<double> average_noise;
        for (double variance : estimate.noise_variance)
            average_noise.push_back(4 * variance / (static_cast<double>(points) * static_cast<double>(glitch_free)));
        if (drift.thirds && std::fabs(drift.late - drift.early) > 6 * drift.change_error &&
            leak_shows(drift.late - drift.early, estimate.tone_amplitude, settings.tones, average_noise,
                       static_cast<double>(glitch_free))) {
            char text[240];
            const double base = static_cast<double>(rho_used - 1) * 1e6;
            std::snprintf(text, sizeof text,
                          ": the clock wanders: %.3f ppm from the plan's between the first and the middle third of "
                          "the test, %.3f ppm between the middle and the last; analyse a steady part (--skip, --end)",
                          base - drift.early * 1e6, base - drift.late * 1e6);
            result.refusal = name + text;
            return result;
        }
        if (attempt == 0 && drift.measured && std::fabs(drift.eta) > 4 * drift.eta_error &&
            leak_shows(drift.eta, estimate.tone_amplitude, settings.tones, average_noise,
                       static_cast<double>(glitch_free)) &&
            settings.follow_clock) {
            rho_used = rho_used / (1 + static_cast<long double>(drift.eta));
            continue;
        }
        break;
    }
    result.corrected = rho_used != 1;
    if (result.corrected) result.ratio_ppm = static_cast<double>(rho_used - 1) * 1e6;

    // The test: the agreeing periods, and what was left out, with why.
    const int64_t periods = layout.periods;
    int64_t first_kept = -1, last_kept = -1, kept = 0;
    size_t glitches = 0, disagreeing = 0;
    for (int64_t p = 0; p < periods; ++p) {
        if (pass.kept[static_cast<size_t>(p)]) {
            if (first_kept < 0) first_kept = p;
            last_kept = p;
            ++kept;
        } else if (pass.fault[static_cast<size_t>(p)] == PeriodFault::tones) {
            ++disagreeing;
        } else {
            ++glitches;
        }
    }
    const auto time_of = [&](int64_t period) {
        return static_cast<double>((layout.grid.origin + static_cast<long double>(period) *
                                                             static_cast<long double>(points) * layout.grid.ratio) /
                                   static_cast<long double>(rate));
    };
    if (kept < 2) {
        char text[300];
        std::snprintf(text, sizeof text,
                      ": no two periods agree: of the %lld periods from %.3g s to %.3g s, %zu hold a glitch and %zu "
                      "differ from the others in their tones",
                      static_cast<long long>(periods), time_of(0), time_of(periods), glitches, disagreeing);
        result.refusal = name + text;
        return result;
    }
    result.periods = kept;
    result.start_s = time_of(first_kept);
    result.end_s = time_of(last_kept + 1);
    result.skip_frames = static_cast<int64_t>(std::llround(time_of(first_kept) * rate));
    result.tail_frames = survey.frames - static_cast<int64_t>(std::llround(time_of(last_kept + 1) * rate));
    const auto drop = [&](double from, double to, const std::string& reason) {
        if (!(to > from)) return;
        if (!result.dropped.empty() && result.dropped.back().reason == reason &&
            std::fabs(result.dropped.back().end_s - from) < 1e-9)
            result.dropped.back().end_s = to;
        else
            result.dropped.push_back({from, to, reason});
    };
    const double origin_s = time_of(0);
    const double skip_s = static_cast<double>(skip) / rate;
    const double begin_s = static_cast<double>(span.begin) / rate;
    // The silence before the signal, wherever the skip ends; then what the
    // skip leaves out of the signal; then the resampler's reach.
    const std::string skipped =
        settings.skip_seconds ? "skipped (--skip)" : "skipped: the first period, to let the device settle (--skip)";
    drop(0, std::min(begin_s, origin_s), span.begin > 0 ? "lead-in: silence" : skipped);
    drop(std::min(begin_s, origin_s), std::min(skip_s, origin_s), skipped);
    drop(std::max(begin_s, skip_s), origin_s, "lead-in: the signal's first moments, which the resampler spreads");
    for (int64_t p = 0; p < periods; ++p) {
        if (pass.kept[static_cast<size_t>(p)]) continue;
        const PeriodFault fault = pass.fault[static_cast<size_t>(p)];
        std::string reason;
        if (p < first_kept)
            reason = "settling: differs from the periods after it";
        else if (p > last_kept)
            reason = "tail: differs from the periods before it";
        else if (fault == PeriodFault::tones)
            reason = "differs from the other periods";
        else
            reason = "glitch";
        drop(time_of(p), time_of(p + 1), reason);
    }
    const double laid_end = time_of(periods);
    const double data_end = static_cast<double>(survey.frames) / rate;
    const double span_end = static_cast<double>(span.end) / rate;
    const double end_limit = settings.end_seconds ? std::min(*settings.end_seconds, data_end) : data_end;
    if (settings.max_periods && periods == *settings.max_periods)
        drop(laid_end, std::min(end_limit, span_end), "after --periods");
    else
        drop(laid_end, std::min(end_limit, span_end), "tail: not a whole period");
    drop(std::max(laid_end, span_end), end_limit, "tail: silence");
    drop(std::max(laid_end, end_limit), data_end, "after --end");

    // The averages.
    RealFft fft(points);
    const double n = static_cast<double>(points);
    for (size_t c = 0; c < channels.size(); ++c) {
        ChannelAverage& channel = result.channels[c];
        const SpectrumMoments& moments = pass.moments[c];
        const double count = static_cast<double>(moments.count());
        channel.spectrum.resize(points / 2 + 1);
        channel.average.resize(points);
        channel.spectrum = moments.mean();
        fft.inverse(channel.spectrum.data(), channel.average.data());
        for (double& v : channel.average) v /= n;
        channel.noise_power.resize(points / 2 + 1);
        for (size_t k = 0; k <= points / 2; ++k) {
            const double scale = (k == 0 || k == points / 2 ? 1.0 : 2.0) / n;
            channel.noise_power[k] = moments.squares()[k] / ((count - 1) * count) * scale * scale;
        }
    }

    if (survey.damaged) result.damage = damage_text(name, survey, info.frames_promised, kept);
    return result;
}
