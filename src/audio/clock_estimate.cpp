#include "audio/clock_estimate.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "audio/real_fft.h"
#include "audio/work_threads.h"
#include "core/planner/plan_limits.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr size_t window_max = size_t{1} << 17;
constexpr size_t window_min = 64;
// A tone stands when its peak bin holds a hundred times the median of its
// neighbourhood: noise alone does that in 2^-100 of the bins, so that no
// search over the clock finds tones in noise by trying enough places.
constexpr double standing_ratio = 100;
constexpr int64_t neighbourhood = 64;  // bins each side, for a tone's local median
constexpr int64_t lobe = 3;            // bins each side that a Hann-windowed sine fills
// A thread's memory in the window pass: its FFT, its window and its block
// of frames; the pass keeps to this much in all.
constexpr size_t memory_budget = size_t{24} << 20;

size_t power_of_two_below(int64_t n) {
    size_t p = 1;
    while (static_cast<int64_t>(p) * 2 <= n) p *= 2;
    return p;
}

double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    return values[middle];
}

// One window read and transformed: per channel the complex spectrum,
// scaled so that a sine of amplitude A on a bin centre reads A there.
struct Window {
    std::vector<std::vector<std::complex<double>>> bins;
    std::string error;
};

template <typename Sample>
Window read_window(const FrameSource& source, FrameReader& reader, const std::vector<int>& channels, int64_t first,
                   size_t length, RealFft& fft, const std::vector<double>& taper) {
    Window window;
    const size_t width = static_cast<size_t>(source.info().channels);
    std::vector<Sample> frames(length * width);
    if (reader.read(first, static_cast<int64_t>(length), frames.data()) != static_cast<int64_t>(length)) {
        window.error = source.info().path + ": " + (reader.error().empty() ? "the data ended early" : reader.error());
        return window;
    }
    std::vector<double> samples(length);
    const double scale = 4.0 / static_cast<double>(length);  // 2 / sum of the Hann window
    for (int channel : channels) {
        for (size_t n = 0; n < length; ++n)
            samples[n] = static_cast<double>(frames[n * width + static_cast<size_t>(channel - 1)]) * taper[n];
        std::vector<std::complex<double>> bins(fft.bins());
        fft.forward(samples.data(), bins.data());
        for (std::complex<double>& b : bins) b *= scale;
        window.bins.push_back(std::move(bins));
    }
    return window;
}

Window window_at(const FrameSource& source, FrameReader& reader, const std::vector<int>& channels, int64_t first,
                 size_t length, RealFft& fft, const std::vector<double>& taper) {
    return source.floats() ? read_window<float>(source, reader, channels, first, length, fft, taper)
                           : read_window<double>(source, reader, channels, first, length, fft, taper);
}

// A tone of one channel followed through the windows.
struct Track {
    size_t channel;     // index into the channels read
    size_t tone;
    double kappa;       // its place in bins of the window at rho = 1
    int64_t bin;        // the bin read in every window
    double weight;      // the inverse of its phase's variance in one window
    std::vector<double> phase;  // unwrapped, one per window used
};

// rho from the tracks' phases at the windows' starts, by least squares
// with a phase for each track and one rate for all; its variance too.
void fit_rate(const std::vector<Track>& tracks, const std::vector<double>& starts, const std::vector<char>& used,
              size_t length, double& rho, double& variance) {
    double mean_start = 0, count = 0;
    for (size_t i = 0; i < starts.size(); ++i)
        if (used[i]) {
            mean_start += starts[i];
            ++count;
        }
    mean_start /= count;
    double top = 0, bottom = 0;
    for (const Track& track : tracks) {
        const double a = 2 * pi * track.kappa / static_cast<double>(length);
        double mean_phase = 0;
        for (size_t i = 0; i < starts.size(); ++i)
            if (used[i]) mean_phase += track.phase[i];
        mean_phase /= count;
        for (size_t i = 0; i < starts.size(); ++i) {
            if (!used[i]) continue;
            const double ds = starts[i] - mean_start;
            top += track.weight * a * ds * (track.phase[i] - mean_phase);
            bottom += track.weight * a * a * ds * ds;
        }
    }
    if (!(bottom > 0)) return;
    const double g = top / bottom;  // 1 / rho
    rho = 1 / g;
    variance = 1 / bottom / (g * g * g * g);
}

// The peaks of the middle window that stand far above their
// neighbourhood, strongest first: their places in bins, between bins.
std::vector<std::pair<double, double>> strong_peaks(const std::vector<std::vector<double>>& power, int64_t last_bin) {
    std::vector<std::pair<double, double>> peaks;  // power, place
    for (const std::vector<double>& p : power) {
        const double overall = median_of(std::vector<double>(p.begin() + 1, p.end() - 1));
        for (int64_t k = 2; k < last_bin; ++k) {
            const double v = p[static_cast<size_t>(k)];
            if (!(v > p[static_cast<size_t>(k - 1)] && v >= p[static_cast<size_t>(k + 1)])) continue;
            if (!(v > 100 * overall)) continue;
            std::vector<double> around;
            for (int64_t j = std::max<int64_t>(1, k - neighbourhood); j <= std::min(last_bin, k + neighbourhood); ++j)
                if (std::llabs(j - k) > lobe + 1) around.push_back(p[static_cast<size_t>(j)]);
            if (!(v > 1000 * median_of(around))) continue;
            const double offset = hann_peak_offset(std::sqrt(p[static_cast<size_t>(k - 1)]), std::sqrt(v),
                                                   std::sqrt(p[static_cast<size_t>(k + 1)]));
            peaks.emplace_back(v, static_cast<double>(k) + offset);
        }
    }
    std::sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (peaks.size() > 12) peaks.resize(12);
    return peaks;
}

// The smallest FFT length on whose bin centres every strong peak lies,
// within a tenth of a bin, where the window places peaks finely enough to
// tell (a few hundredths of one of its bins); 0 for none, or for fewer
// than two peaks, which any length fits somewhere.
size_t peaks_length(const std::vector<std::pair<double, double>>& peaks, size_t length, double nominal,
                    std::vector<int64_t>& bins) {
    if (peaks.size() < 2) return 0;
    for (size_t n = points_min; n <= points_max && static_cast<double>(n) * nominal <= 2.5 * static_cast<double>(length);
         n *= 2) {
        bins.clear();
        bool fits = true;
        for (const auto& peak : peaks) {
            const double x = peak.second * static_cast<double>(n) * nominal / static_cast<double>(length);
            const double nearest = std::round(x);
            if (nearest < 1 || std::fabs(x - nearest) > 0.1) {
                fits = false;
                break;
            }
            bins.push_back(static_cast<int64_t>(nearest));
        }
        if (fits) {
            if (bins.size() > 8) bins.resize(8);
            return n;
        }
    }
    bins.clear();
    return 0;
}

double wrap(double angle) { return angle - 2 * pi * std::floor((angle + pi) / (2 * pi)); }

}  // namespace

double hann_peak_offset(double left, double centre, double right) {
    if (!(centre > 0)) return 0;
    const bool rightward = right >= left;
    const double ratio = (rightward ? right : left) / centre;
    const double offset = std::clamp((2 * ratio - 1) / (ratio + 1), 0.0, 0.5);
    return rightward ? offset : -offset;
}

ClockEstimate estimate_clock(const FrameSource& source, const ClockSettings& settings) {
    ClockEstimate estimate;
    const int64_t span = settings.end - settings.begin;
    if (span < static_cast<int64_t>(2 * window_min) || settings.tones.empty()) return estimate;
    const size_t length = std::min(window_max, power_of_two_below(span / 2));
    estimate.window = length;
    const int64_t last_bin = static_cast<int64_t>(length / 2) - 1;
    const double nominal = settings.recording_rate / settings.plan_rate;  // R0
    const size_t channels = settings.channels.size();
    std::vector<double> kappa;  // at rho = 1
    for (int64_t k : settings.tones)
        kappa.push_back(static_cast<double>(k) * static_cast<double>(length) /
                        (static_cast<double>(settings.points) * nominal));
    std::vector<double> taper(length);
    for (size_t n = 0; n < length; ++n) taper[n] = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(n) / static_cast<double>(length));

    // The coarse step, on the middle window.
    RealFft fft(length);
    FrameReader reader = source.reader();
    if (!reader.ok()) {
        estimate.error = reader.error();
        return estimate;
    }
    const int64_t middle = settings.begin + (span - static_cast<int64_t>(length)) / 2;
    const Window centre = window_at(source, reader, settings.channels, middle, length, fft, taper);
    if (!centre.error.empty()) {
        estimate.error = centre.error;
        return estimate;
    }
    std::vector<std::vector<double>> power(channels);
    std::vector<double> floor(channels);
    for (size_t c = 0; c < channels; ++c) {
        for (const std::complex<double>& b : centre.bins[c]) power[c].push_back(std::norm(b));
        floor[c] = median_of(std::vector<double>(power[c].begin() + 1, power[c].end() - 1));
    }
    const auto peak_near = [&](size_t c, double place) {
        const int64_t b = std::llround(place);
        double best = 0;
        for (int64_t d = -1; d <= 1; ++d) {
            const int64_t k = b + d;
            if (k >= 1 && k <= last_bin) best = std::max(best, power[c][static_cast<size_t>(k)]);
        }
        return best;
    };
    const double kappa_max = *std::max_element(kappa.begin(), kappa.end());
    const double step = 0.25 / std::max(kappa_max, 1.0);
    const int64_t steps = static_cast<int64_t>(std::ceil(clock_search / step));
    double best_score = -1, best_rho = 1;
    // From rho = 1 outwards, so that of equal scores the nearest wins.
    for (int64_t i = 0; i <= 2 * steps; ++i) {
        const int64_t s = (i % 2 == 0 ? 1 : -1) * ((i + 1) / 2);
        const double rho = 1 + static_cast<double>(s) * step;
        double score = 0;
        for (size_t c = 0; c < channels; ++c) {
            if (!(floor[c] > 0)) {
                // A spectrum whose median bin is empty (a signal without
                // noise): every tone present scores alike.
                for (double k : kappa) score += peak_near(c, k / rho) > 0;
                continue;
            }
            for (double k : kappa) score += std::log10(std::max(peak_near(c, k / rho), floor[c]) / floor[c]);
        }
        if (score > best_score) {
            best_score = score;
            best_rho = rho;
        }
    }

    // Each tone placed between its bins, at the best rho; which stand.
    std::vector<Track> tracks;
    std::vector<std::vector<char>> tone_bin(channels, std::vector<char>(static_cast<size_t>(last_bin) + 2, 0));
    estimate.tones_standing.assign(channels, 0);
    estimate.tone_share.assign(channels, 0);
    double rho_sum = 0, rho_weights = 0;
    estimate.noise_variance.assign(channels, 0);
    estimate.tone_amplitude.assign(channels, std::vector<double>(kappa.size(), 0));
    std::vector<std::vector<double>> peak_place(channels, std::vector<double>(kappa.size(), -1));
    for (size_t c = 0; c < channels; ++c) {
        for (size_t t = 0; t < kappa.size(); ++t) {
            const double place = kappa[t] / best_rho;
            int64_t m = std::llround(place);
            if (m < 1 || m > last_bin) continue;
            for (int64_t d = -2; d <= 2; ++d) {
                const int64_t k = std::llround(place) + d;
                if (k >= 1 && k <= last_bin && power[c][static_cast<size_t>(k)] > power[c][static_cast<size_t>(m)]) m = k;
            }
            for (int64_t k = std::max<int64_t>(1, m - lobe); k <= std::min(last_bin, m + lobe); ++k)
                tone_bin[c][static_cast<size_t>(k)] = 1;
            std::vector<double> around;
            for (int64_t k = std::max<int64_t>(1, m - neighbourhood); k <= std::min(last_bin, m + neighbourhood); ++k)
                if (std::llabs(k - m) > lobe + 1) around.push_back(power[c][static_cast<size_t>(k)]);
            const double local = median_of(around);
            const double peak = power[c][static_cast<size_t>(m)];
            estimate.tone_amplitude[c][t] = std::sqrt(peak);
            if (!(peak > standing_ratio * local) || !(peak > 0)) continue;
            ++estimate.tones_standing[c];
            const double offset = hann_peak_offset(std::sqrt(power[c][static_cast<size_t>(m - 1)]), std::sqrt(peak),
                                                   std::sqrt(power[c][static_cast<size_t>(m + 1)]));
            const double at = static_cast<double>(m) + offset;
            peak_place[c][t] = at;
            // The noise at the bin against the tone: the local median is ln 2
            // of the mean; a floor of rounding keeps the weights finite.
            const double noise = std::max(local / std::log(2.0), peak * 1e-30);
            const double snr = peak / noise;
            const double w = kappa[t] * kappa[t] * snr;
            rho_sum += w * kappa[t] / at;
            rho_weights += w;
            tracks.push_back({c, t, kappa[t], m, 2 * snr, {}});
        }
    }
    estimate.signal = !tracks.empty();
    for (size_t c = 0; c < channels; ++c) {
        std::vector<double> away;
        double tone_power = 0, all_power = 0;
        for (int64_t k = lobe; k <= last_bin; ++k) {
            const double p = power[c][static_cast<size_t>(k)];
            all_power += p;
            if (tone_bin[c][static_cast<size_t>(k)]) tone_power += p;
            else away.push_back(p);
        }
        estimate.tone_share[c] = all_power > 0 ? tone_power / all_power : 0;
        // Per bin, a Hann window of L points holds 6 s^2 / L of white
        // noise of variance s^2 (sine-peak scale); the median is ln 2 of it.
        estimate.noise_variance[c] = median_of(away) / std::log(2.0) * static_cast<double>(length) / 6;
    }
    estimate.peaks_points = peaks_length(strong_peaks(power, last_bin), length, nominal, estimate.peaks_bins);
    if (!estimate.signal) return estimate;
    estimate.rho = rho_sum / rho_weights;

    // The fine step: the windows' starts, each span at most twice the last.
    std::vector<int64_t> starts{settings.begin};
    const int64_t last_start = settings.end - static_cast<int64_t>(length);
    for (int64_t gap = static_cast<int64_t>(length / 2); settings.begin + gap < last_start; gap *= 2)
        starts.push_back(settings.begin + gap);
    if (last_start > starts.back()) starts.push_back(last_start);
    if (starts.size() < 2) return estimate;
    std::vector<std::vector<std::complex<double>>> values(starts.size());  // per window, per track
    const size_t memory_each = length * (8 + 8 + 16 + 4 * static_cast<size_t>(source.info().channels));
    const unsigned threads = work_threads(settings.threads, starts.size(), memory_each, memory_budget);
    std::vector<std::string> errors(starts.size());
    {
        std::vector<std::unique_ptr<RealFft>> ffts(threads);
        std::vector<std::unique_ptr<FrameReader>> readers(threads);
        run_items(threads, starts.size(), [&](size_t i, unsigned worker) {
            if (!ffts[worker]) {
                ffts[worker] = std::make_unique<RealFft>(length);
                readers[worker] = std::make_unique<FrameReader>(source.reader());
            }
            const Window window = window_at(source, *readers[worker], settings.channels, starts[i], length,
                                            *ffts[worker], taper);
            if (!window.error.empty()) {
                errors[i] = window.error;
                return;
            }
            for (const Track& track : tracks) values[i].push_back(window.bins[track.channel][static_cast<size_t>(track.bin)]);
        });
    }
    for (const std::string& e : errors)
        if (!e.empty()) {
            estimate.error = e;
            return estimate;
        }
    std::vector<double> at(starts.begin(), starts.end());
    for (Track& track : tracks) track.phase.assign(starts.size(), 0);
    std::vector<char> used(starts.size(), 0);
    double rho = estimate.rho, variance = 0;
    for (size_t t = 0; t < tracks.size(); ++t) tracks[t].phase[0] = std::arg(values[0][t]);
    used[0] = 1;
    for (size_t i = 1; i < starts.size(); ++i) {
        for (size_t t = 0; t < tracks.size(); ++t) {
            Track& track = tracks[t];
            const double predicted = 2 * pi * track.kappa / (static_cast<double>(length) * rho) * (at[i] - at[0]);
            const double measured = std::arg(values[i][t] / values[0][t]);
            track.phase[i] = track.phase[0] + predicted + wrap(measured - predicted);
        }
        used[i] = 1;
        fit_rate(tracks, at, used, length, rho, variance);
    }
    // A window that fits far worse than the others is left out once.
    if (starts.size() >= 4) {
        std::vector<double> misfit(starts.size(), 0);
        for (const Track& track : tracks) {
            double mean_start = 0, mean_phase = 0;
            for (size_t i = 0; i < starts.size(); ++i) {
                mean_start += at[i];
                mean_phase += track.phase[i];
            }
            mean_start /= static_cast<double>(starts.size());
            mean_phase /= static_cast<double>(starts.size());
            const double a = 2 * pi * track.kappa / (static_cast<double>(length) * rho);
            for (size_t i = 0; i < starts.size(); ++i) {
                const double r = track.phase[i] - mean_phase - a * (at[i] - mean_start);
                misfit[i] += track.weight * r * r;
            }
        }
        const double typical = median_of(misfit);
        size_t worst = 0;
        for (size_t i = 1; i < starts.size(); ++i)
            if (misfit[i] > misfit[worst]) worst = i;
        if (misfit[worst] > 10 * typical && misfit[worst] > 25 * static_cast<double>(tracks.size())) {
            used[worst] = 0;
            fit_rate(tracks, at, used, length, rho, variance);
        }
    }
    // The error from the phases' noise alone, widened by how much worse the
    // fit is than that noise (what the windows' leakage leaves).
    double chi2 = 0, used_count = 0;
    for (size_t i = 0; i < starts.size(); ++i) used_count += used[i];
    for (const Track& track : tracks) {
        double mean_start = 0, mean_phase = 0;
        for (size_t i = 0; i < starts.size(); ++i)
            if (used[i]) {
                mean_start += at[i];
                mean_phase += track.phase[i];
            }
        mean_start /= used_count;
        mean_phase /= used_count;
        const double a = 2 * pi * track.kappa / (static_cast<double>(length) * rho);
        for (size_t i = 0; i < starts.size(); ++i)
            if (used[i]) {
                const double r = track.phase[i] - mean_phase - a * (at[i] - mean_start);
                chi2 += track.weight * r * r;
            }
    }
    const double freedom = used_count * static_cast<double>(tracks.size()) - static_cast<double>(tracks.size()) - 1;
    const double widening = freedom > 0 ? std::max(1.0, chi2 / freedom) : 1.0;
    estimate.rho = rho;
    estimate.rho_error = std::sqrt(variance * widening);
    estimate.fine = true;
    return estimate;
}
