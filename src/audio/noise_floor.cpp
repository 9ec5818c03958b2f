#include "audio/noise_floor.h"

#include <algorithm>
#include <limits>
#include <vector>

NoiseFloor measure_noise_floor(const MeasuredSpectrum& spectrum, const OccupiedBins& occupied) {
    NoiseFloor floor;
    const std::vector<size_t>& bins = occupied.noise_bins();
    floor.noise_bins = bins.size();
    if (bins.empty()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        floor.noise_floor_dbfs = floor.noise_p95_dbfs = floor.noise_band_dbfs = nan;
        return floor;
    }
    std::vector<double> powers;
    powers.reserve(bins.size());
    double total = 0;
    for (size_t k : bins) {
        powers.push_back(spectrum.power(static_cast<int64_t>(k)));
        total += powers.back();
    }
    floor.noise_band_dbfs = power_dbfs(total);

    const size_t n = powers.size();
    const auto rank = [&](size_t r) {  // the r-th smallest, from 0
        std::nth_element(powers.begin(), powers.begin() + static_cast<std::ptrdiff_t>(r), powers.end());
        return powers[r];
    };
    // ceil(0.95 n) in whole numbers: (95 n + 99) / 100.
    floor.noise_p95_dbfs = power_dbfs(rank((95 * n + 99) / 100 - 1));
    const double upper = rank(n / 2);
    // After nth_element at n / 2 everything before it is no larger: the
    // lower middle is the largest of those.
    const double median =
        n % 2 == 1 ? upper
                   : (*std::max_element(powers.begin(), powers.begin() + static_cast<std::ptrdiff_t>(n / 2)) +
                      upper) /
                         2;
    floor.noise_floor_dbfs = power_dbfs(median);
    return floor;
}
