#include "audio/best_linear_approximation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.14159265358979323846;

double decibels(double ratio) {
    if (std::isnan(ratio)) return nan_value;
    return ratio > 0 ? 10 * std::log10(ratio) : -std::numeric_limits<double>::infinity();
}

}  // namespace

BestLinearApproximation best_linear_approximation(const std::vector<RealizationAtTones>& realizations) {
    BestLinearApproximation bla;
    const size_t m = realizations.size();
    bla.realizations = static_cast<int>(m);
    if (m < 2) return bla;
    const size_t tones = realizations.front().response.size();
    const double count = static_cast<double>(m);
    bool noise_known = true;
    for (const RealizationAtTones& r : realizations) noise_known = noise_known && r.noise_variance.size() == tones;
    double nonlinear = 0, noise = 0, linear = 0;
    for (size_t k = 0; k < tones; ++k) {
        std::complex<double> mean = 0;
        double stimulus = 0;
        for (const RealizationAtTones& r : realizations) {
            mean += r.response[k];
            stimulus += r.stimulus_power[k];
        }
        mean /= count;
        stimulus /= count;
        double spread = 0, noise_sum = 0;
        for (const RealizationAtTones& r : realizations) {
            spread += std::norm(r.response[k] - mean);
            if (noise_known) noise_sum += r.noise_variance[k];
        }
        ToneApproximation tone;
        tone.gain_db = 20 * std::log10(std::abs(mean));
        tone.phase_degrees = std::arg(mean) * 180 / pi;
        tone.total_variance = spread / (count * (count - 1));
        tone.noise_variance = noise_known ? noise_sum / (count * count) : nan_value;
        tone.nonlinear_variance = noise_known ? tone.total_variance - tone.noise_variance : nan_value;
        const double gain = std::norm(mean);
        tone.nonlinear_db = decibels(count * tone.nonlinear_variance / gain);
        tone.noise_db = decibels(count * tone.noise_variance / gain);
        if (noise_known) {
            nonlinear += count * std::max(tone.nonlinear_variance, 0.0) * stimulus;
            noise += count * tone.noise_variance * stimulus;
        }
        linear += gain * stimulus;
        bla.tones.push_back(tone);
    }
    bla.nonlinear_db = noise_known ? decibels(nonlinear / linear) : nan_value;
    bla.noise_db = noise_known ? decibels(noise / linear) : nan_value;
    return bla;
}
