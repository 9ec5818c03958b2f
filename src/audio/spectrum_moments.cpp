#include "audio/spectrum_moments.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double pi = 3.14159265358979323846;
}

SpectrumMoments::SpectrumMoments(size_t bins) : mean_(bins), squares_(bins, 0.0) {}

void SpectrumMoments::add(const std::complex<double>* spectrum) {
    ++count_;
    const double n = static_cast<double>(count_);
    const double inverse = 1 / n, kept = (n - 1) / n;
    const size_t bins = mean_.size();
    for (size_t k = 0; k < bins; ++k) {
        const std::complex<double> d = spectrum[k] - mean_[k];
        mean_[k] += d * inverse;
        squares_[k] += kept * std::norm(d);
    }
}

std::complex<double> undelay_factor(int64_t bin, double delay, size_t points) {
    // The angle's turns reduced first, so that a large bin keeps its precision.
    const long double turns = static_cast<long double>(bin) * static_cast<long double>(delay) /
                              static_cast<long double>(points);
    const double fraction = static_cast<double>(turns - std::floor(turns));
    return std::polar(1.0, 2 * pi * fraction);
}

void SpectrumMoments::undelay(double delay, size_t points) {
    if (delay == 0) return;
    for (size_t k = 0; k < mean_.size(); ++k) mean_[k] *= undelay_factor(static_cast<int64_t>(k), delay, points);
}

void SpectrumMoments::combine(const SpectrumMoments& other) {
    if (other.count_ == 0) return;
    if (count_ == 0) {
        *this = other;
        return;
    }
    const double a = static_cast<double>(count_), b = static_cast<double>(other.count_), n = a + b;
    const double share = b / n, cross = a * b / n;
    for (size_t k = 0; k < mean_.size(); ++k) {
        const std::complex<double> d = other.mean_[k] - mean_[k];
        mean_[k] += d * share;
        squares_[k] += other.squares_[k] + std::norm(d) * cross;
    }
    count_ += other.count_;
}

void SpectrumMoments::clear() {
    count_ = 0;
    std::fill(mean_.begin(), mean_.end(), std::complex<double>());
    std::fill(squares_.begin(), squares_.end(), 0.0);
}

double pair_burst(const double* a, const double* b, size_t points, size_t parts) {
    parts = std::max<size_t>(1, std::min(parts, points));
    const size_t length = points / parts;
    std::vector<double> energy(parts, 0.0);
    for (size_t j = 0; j < parts; ++j) {
        double sum = 0;
        const size_t end = j + 1 == parts ? points : (j + 1) * length;
        for (size_t n = j * length; n < end; ++n) {
            const double d = a[n] - b[n];
            sum += d * d;
        }
        energy[j] = sum * static_cast<double>(length) / static_cast<double>(end - j * length);
    }
    const double largest = *std::max_element(energy.begin(), energy.end());
    std::nth_element(energy.begin(), energy.begin() + static_cast<std::ptrdiff_t>(parts / 2), energy.end());
    const double median = energy[parts / 2];
    if (largest == 0) return 0;
    return median > 0 ? largest / median : largest > 0 ? HUGE_VAL : 0;
}
