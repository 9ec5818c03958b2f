#include "audio/bin_levels.h"

#include <algorithm>
#include <cmath>
#include <limits>

size_t fold_bin(int64_t bin, size_t points) {
    const int64_t n = static_cast<int64_t>(points);
    int64_t k = bin % n;
    if (k < 0) k += n;
    if (k > n / 2) k = n - k;
    return static_cast<size_t>(k);
}

double power_dbfs(double power) {
    if (power <= 0) return -std::numeric_limits<double>::infinity();
    return 10 * std::log10(power);
}

MeasuredSpectrum::MeasuredSpectrum(const std::vector<double>& period, RealFft& fft)
    : points_(fft.points()), bins_(fft.bins()) {
    fft.forward(period.data(), bins_.data());
}

MeasuredSpectrum::MeasuredSpectrum(std::vector<std::complex<double>> bins, size_t points)
    : points_(points), bins_(std::move(bins)) {}

double MeasuredSpectrum::amplitude(int64_t bin) const {
    const size_t k = fold_bin(bin, points_);
    // 2 / N and 1 / N are powers of two: the scaling is exact.
    const double scale = (k == 0 || k == points_ / 2 ? 1.0 : 2.0) / static_cast<double>(points_);
    return std::abs(bins_[k]) * scale;
}

double MeasuredSpectrum::power(int64_t bin) const {
    const size_t k = fold_bin(bin, points_);
    const double scale = (k == 0 || k == points_ / 2 ? 1.0 : 2.0) / static_cast<double>(points_);
    return std::norm(bins_[k] * scale);
}

double MeasuredSpectrum::phase(int64_t bin) const { return std::arg(bins_[fold_bin(bin, points_)]); }

double MeasuredSpectrum::power_sum(const std::vector<int64_t>& bins) const {
    std::vector<size_t> folded;
    folded.reserve(bins.size());
    for (int64_t bin : bins) folded.push_back(fold_bin(bin, points_));
    std::sort(folded.begin(), folded.end());
    folded.erase(std::unique(folded.begin(), folded.end()), folded.end());
    double total = 0;
    for (size_t k : folded) total += power(static_cast<int64_t>(k));
    return total;
}

double MeasuredSpectrum::frequency(int64_t bin, double rate) const {
    return static_cast<double>(fold_bin(bin, points_)) * rate / static_cast<double>(points_);
}
