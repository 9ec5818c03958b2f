#include "audio/noise_estimate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

double median_of(std::vector<double> values) {
    const size_t n = values.size();
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2), values.end());
    const double upper = values[n / 2];
    if (n % 2 == 1) return upper;
    return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2)) + upper) / 2;
}

}  // namespace

double residual_threshold(int64_t periods, double false_alarm) {
    const double freedom = static_cast<double>(periods - 1);
    return freedom * (std::pow(false_alarm, -1 / freedom) - 1);
}

NoiseEstimate estimate_noise(const std::vector<double>& noise_power, const OccupiedBins& occupied, int64_t periods) {
    NoiseEstimate estimate;
    const std::vector<size_t>& bins = occupied.noise_bins();
    estimate.bins = bins.size();
    if (bins.empty()) {
        estimate.floor_dbfs = estimate.p95_dbfs = estimate.band_dbfs = estimate.per_period_floor_dbfs = nan_value;
        estimate.free_power = nan_value;
        return estimate;
    }
    std::vector<double> powers;
    double total = 0;
    for (size_t k : bins) {
        powers.push_back(noise_power[k]);
        total += noise_power[k];
    }
    estimate.free_power = total;
    const size_t all = occupied.points() / 2 - 1;
    estimate.band_dbfs = power_dbfs(total * static_cast<double>(all) / static_cast<double>(bins.size()));
    const double median = median_of(powers);
    estimate.floor_dbfs = power_dbfs(median);
    estimate.per_period_floor_dbfs = power_dbfs(median * static_cast<double>(periods));
    const size_t n = powers.size();
    const size_t rank = (95 * n + 99) / 100 - 1;  // ceil(0.95 n) - 1
    std::nth_element(powers.begin(), powers.begin() + static_cast<std::ptrdiff_t>(rank), powers.end());
    estimate.p95_dbfs = power_dbfs(powers[rank]);
    return estimate;
}

ResidualEstimate estimate_residual(const MeasuredSpectrum& spectrum, const std::vector<double>& noise_power,
                                   const OccupiedBins& occupied, int64_t periods, double false_alarm,
                                   double resolution) {
    ResidualEstimate estimate;
    const std::vector<size_t>& bins = occupied.noise_bins();
    estimate.false_alarm = false_alarm;
    estimate.threshold = residual_threshold(periods, false_alarm);
    estimate.expected_false_alarms = false_alarm * static_cast<double>(bins.size());
    if (bins.empty()) {
        estimate.floor_dbfs = estimate.band_dbfs = estimate.power = nan_value;
        return estimate;
    }
    std::vector<double> excess;
    double total = 0;
    for (size_t k : bins) {
        const double power = spectrum.power(static_cast<int64_t>(k));
        const double noise = noise_power[k];
        excess.push_back(std::max(power - noise, 0.0));
        total += power - noise;
        if (power > resolution && power > estimate.threshold * noise) ++estimate.significant_bins;
    }
    estimate.power = total;
    estimate.floor_dbfs = power_dbfs(median_of(excess));
    estimate.band_dbfs = total > 0 ? power_dbfs(total) : nan_value;
    return estimate;
}
