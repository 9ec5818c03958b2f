#include "audio/period_agreement.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double tone_alpha = 1e-6;
constexpr double relative_floor = 1e-6;
constexpr double power_spreads = 8;
constexpr double burst_ratio = 20;

double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    const size_t n = values.size();
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2), values.end());
    const double upper = values[n / 2];
    if (n % 2 == 1) return upper;
    return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2)) + upper) / 2;
}

// log P(Gamma(shape, 1) > x) = -x + log(sum over i < shape of x^i / i!).
double log_tail(size_t shape, double x) {
    double term = 0, largest = 0;  // logs
    std::vector<double> terms;
    for (size_t i = 0; i < shape; ++i) {
        if (i > 0) term += std::log(x) - std::log(static_cast<double>(i));
        terms.push_back(term);
        largest = std::max(largest, term);
    }
    double sum = 0;
    for (double t : terms) sum += std::exp(t - largest);
    return -x + largest + std::log(sum);
}

}  // namespace

double gamma_quantile(size_t shape, double alpha) {
    shape = std::max<size_t>(shape, 1);
    const double target = std::log(alpha);
    double low = 0, high = static_cast<double>(shape) + 10;
    while (log_tail(shape, high) > target) high *= 2;
    for (int i = 0; i < 200 && high - low > 1e-12 * high; ++i) {
        const double middle = (low + high) / 2;
        (log_tail(shape, middle) > target ? low : high) = middle;
    }
    return high;
}

AgreementReference make_reference(const std::vector<PeriodFigures>& sample, const std::vector<double>& near_noise,
                                  size_t channels, size_t tones, size_t free_bins) {
    AgreementReference reference;
    reference.channels = channels;
    reference.tones = tones;
    const size_t values = channels * tones;
    reference.centre.resize(values);
    reference.spread.resize(values);
    for (size_t v = 0; v < values; ++v) {
        std::vector<double> re, im;
        for (const PeriodFigures& period : sample) {
            re.push_back(period.tones[v].real());
            im.push_back(period.tones[v].imag());
        }
        reference.centre[v] = {median_of(re), median_of(im)};
        std::vector<double> distance;
        for (const PeriodFigures& period : sample) distance.push_back(std::norm(period.tones[v] - reference.centre[v]));
        // The centre's own scatter, about pi / 2 of a period's over the
        // sample's size for a median, adds to every distance.
        const double inflation = 1 + pi / 2 / static_cast<double>(sample.size());
        const double spread = sample.size() >= 5 ? median_of(distance) / std::log(2.0) : 0;
        reference.spread[v] = std::max(spread, near_noise[v] * inflation);
    }
    reference.threshold = gamma_quantile(tones, tone_alpha);
    reference.free_power.resize(channels);
    reference.free_spread.resize(channels);
    for (size_t c = 0; c < channels; ++c) {
        std::vector<double> power;
        for (const PeriodFigures& period : sample) power.push_back(period.free_power[c]);
        const double centre = median_of(power);
        std::vector<double> deviation;
        for (double p : power) deviation.push_back(std::fabs(p - centre));
        const double spread = sample.size() >= 5 ? 1.4826 * median_of(deviation) : 0;
        reference.free_power[c] = centre;
        reference.free_spread[c] =
            std::max(spread, free_bins > 0 ? centre / std::sqrt(static_cast<double>(free_bins)) : centre);
    }
    return reference;
}

PeriodFault judge_period(const AgreementReference& reference, const PeriodFigures& period) {
    // The power first: a dropout moves the tones too, but is a glitch.
    for (size_t c = 0; c < reference.channels; ++c)
        if (period.free_power[c] > reference.free_power[c] + power_spreads * reference.free_spread[c])
            return PeriodFault::power;
    for (size_t c = 0; c < reference.channels; ++c) {
        double sum = 0, distance = 0, magnitude = 0;
        for (size_t t = 0; t < reference.tones; ++t) {
            const size_t v = c * reference.tones + t;
            const double d = std::norm(period.tones[v] - reference.centre[v]);
            distance += d;
            magnitude += std::norm(reference.centre[v]);
            sum += reference.spread[v] > 0 ? d / reference.spread[v] : (d > 0 ? HUGE_VAL : 0);
        }
        if (sum > reference.threshold && distance > relative_floor * relative_floor * magnitude) return PeriodFault::tones;
    }
    return PeriodFault::none;
}

bool bursts(double burst) { return burst > burst_ratio; }

ClockDrift clock_drift(const std::vector<PeriodFigures>& periods, const std::vector<char>& use,
                       const AgreementReference& reference, const std::vector<int64_t>& tone_bins) {
    ClockDrift drift;
    std::vector<size_t> chosen;
    for (size_t p = 0; p < periods.size(); ++p)
        if (use[p]) chosen.push_back(p);
    if (chosen.size() < 3) return drift;
    const size_t values = reference.channels * reference.tones;
    // The phases against the centre, unwrapped along the periods.
    std::vector<std::vector<double>> phase(values, std::vector<double>(chosen.size()));
    std::vector<double> weight(values), rate(values);
    for (size_t v = 0; v < values; ++v) {
        const int64_t bin = tone_bins[v % reference.tones];
        rate[v] = 2 * pi * static_cast<double>(bin);
        weight[v] = reference.spread[v] > 0 ? 2 * std::norm(reference.centre[v]) / reference.spread[v] : 0;
        double last = 0;
        for (size_t i = 0; i < chosen.size(); ++i) {
            const std::complex<double> value = periods[chosen[i]].tones[v];
            double a = std::abs(value) > 0 && std::abs(reference.centre[v]) > 0 ? std::arg(value / reference.centre[v]) : 0;
            if (i > 0) a = last + std::remainder(a - last, 2 * pi);
            phase[v][i] = a;
            last = a;
        }
    }
    // One rate for all: least squares with a phase each.
    double mean_p = 0;
    for (size_t p : chosen) mean_p += static_cast<double>(p);
    mean_p /= static_cast<double>(chosen.size());
    double top = 0, bottom = 0;
    for (size_t v = 0; v < values; ++v) {
        if (!(weight[v] > 0)) continue;
        double mean = 0;
        for (double a : phase[v]) mean += a;
        mean /= static_cast<double>(chosen.size());
        for (size_t i = 0; i < chosen.size(); ++i) {
            const double dp = static_cast<double>(chosen[i]) - mean_p;
            top += weight[v] * rate[v] * dp * (phase[v][i] - mean);
            bottom += weight[v] * rate[v] * rate[v] * dp * dp;
        }
    }
    if (!(bottom > 0) || !std::isfinite(bottom)) return drift;
    drift.measured = true;
    drift.eta = top / bottom;
    drift.eta_error = 1 / std::sqrt(bottom);
    // The thirds, each by its median phase at its median period.
    if (chosen.size() < 9) return drift;
    const size_t third = chosen.size() / 3;
    const size_t bounds[4] = {0, third, chosen.size() - third, chosen.size()};
    double at[3];
    for (int s = 0; s < 3; ++s) {
        std::vector<double> place;
        for (size_t i = bounds[s]; i < bounds[s + 1]; ++i) place.push_back(static_cast<double>(chosen[i]));
        at[s] = median_of(place);
    }
    double top_early = 0, top_late = 0, sum_early = 0, sum_late = 0, variance_early = 0, variance_late = 0;
    for (size_t v = 0; v < values; ++v) {
        if (!(weight[v] > 0)) continue;
        double median[3];
        for (int s = 0; s < 3; ++s)
            median[s] = median_of(std::vector<double>(phase[v].begin() + static_cast<std::ptrdiff_t>(bounds[s]),
                                                      phase[v].begin() + static_cast<std::ptrdiff_t>(bounds[s + 1])));
        // A median of n phases of variance 1 / w scatters by pi / (2 n w).
        const double w = weight[v] * rate[v] * rate[v];
        const double scatter = pi / 2 / (static_cast<double>(third) * weight[v]);
        const double early = (median[1] - median[0]) / (at[1] - at[0]) / rate[v];
        const double late = (median[2] - median[1]) / (at[2] - at[1]) / rate[v];
        top_early += w * early;
        top_late += w * late;
        sum_early += w;
        sum_late += w;
        const double gap_early = at[1] - at[0], gap_late = at[2] - at[1];
        variance_early += w * w * 2 * scatter / (gap_early * gap_early * rate[v] * rate[v]);
        variance_late += w * w * 2 * scatter / (gap_late * gap_late * rate[v] * rate[v]);
    }
    if (!(sum_early > 0)) return drift;
    drift.thirds = true;
    drift.early = top_early / sum_early;
    drift.late = top_late / sum_late;
    drift.change_error =
        std::sqrt(variance_early / (sum_early * sum_early) + variance_late / (sum_late * sum_late));
    return drift;
}
