#include "audio/unexpected_spurs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The threshold.
//
// A noise-only bin k of the coherent average is, for Gaussian noise, a
// circular complex Gaussian X_k (for other noise nearly so: X_k sums N
// samples), independent of every other bin, so its power P = (2 |X_k| /
// N)^2 is exponential with a mean mu that is the floor's at that bin:
// P(P > t mu) = e^-t.  mu is not known; it is estimated from the bin's
// neighbours.  Take n = 2h noise-only bins around k with (locally) the
// same mu and let M be their h-th smallest power, the lower median.  By
// Renyi's representation of exponential order statistics, M / mu is
// distributed as the sum over j = 1 .. h of E_j / (n - j + 1), with E_j
// independent unit exponentials.  P is independent of the neighbours, so
//
//   P(P > c M) = E[e^(-c M / mu)] = product over j = 1 .. h of
//                (n - j + 1) / (n - j + 1 + c),
//
// which does not depend on mu: the threshold c M has the false-alarm rate
// alpha exactly when c solves product = alpha, that is
//
//   sum over m = h + 1 .. 2h of log(1 + c / m) = log(1 / alpha).
//
// The left side rises with c, so bisection finds c.  The estimate's own
// scatter is in the formula, which holds for every h: a window cut short
// near the spectrum's ends keeps the false-alarm rate and only needs a
// higher c (for alpha = 1e-4: 15.6 at h = 32, 57.5 at h = 4, 19998 at
// h = 1; as h grows, c falls towards log(1 / alpha) / log 2 = 13.3, the
// factor a known median would need).  A median, unlike a mean, is hardly
// moved by a spur or two among the neighbours.  The derivation wants the
// same mu across the window; where the floor slopes, the symmetric window
// keeps the estimate at the bin's own level (unexpected_spurs.h): tested
// on 1/f noise and on a floor climbing and falling 3 dB across a window,
// the false alarms stay at their rate.  Steeper than that (a floor
// changing 0.3 dB a bin back and forth), the corners of the floor give
// more.
double spur_threshold_factor(size_t h, double false_alarm) {
    const long double target = std::log(1.0L / static_cast<long double>(false_alarm));
    const auto rise = [h](long double c) {
        long double sum = 0;
        for (size_t m = h + 1; m <= 2 * h; ++m) sum += std::log1p(c / static_cast<long double>(m));
        return sum;
    };
    long double low = 0, high = 1;
    while (rise(high) < target) high *= 2;
    for (int step = 0; step < 200 && high - low > high * 1e-16L; ++step) {
        const long double middle = (low + high) / 2;
        (rise(middle) < target ? low : high) = middle;
    }
    return static_cast<double>(high);
}

SpurSearch find_unexpected_spurs(const MeasuredSpectrum& spectrum, const OccupiedBins& occupied, double rate,
                                 const SpurSettings& settings) {
    SpurSearch search;
    const std::vector<size_t>& bins = occupied.noise_bins();
    const size_t count = bins.size();
    std::vector<double> powers(count);
    for (size_t j = 0; j < count; ++j) powers[j] = spectrum.power(static_cast<int64_t>(bins[j]));

    std::vector<double> factors(settings.half_window + 1, 0.0);  // by h; 0 until needed
    // The powers of the noise bins lo .. hi, sorted; empty before the first.
    std::vector<double> window;
    size_t lo = 0, hi = 0;
    const auto insert = [&window](double value) {
        window.insert(std::upper_bound(window.begin(), window.end(), value), value);
    };
    const auto erase = [&window](double value) {
        window.erase(std::lower_bound(window.begin(), window.end(), value));
    };
    for (size_t j = 0; j < count; ++j) {
        const size_t h = std::min({settings.half_window, j, count - 1 - j});
        if (h == 0) continue;
        ++search.bins_tested;

        const size_t new_lo = j - h, new_hi = j + h;
        if (window.empty() || new_lo > hi || new_hi < lo) {
            window.assign(powers.begin() + static_cast<std::ptrdiff_t>(new_lo),
                          powers.begin() + static_cast<std::ptrdiff_t>(new_hi + 1));
            std::sort(window.begin(), window.end());
        } else {
            while (lo > new_lo) insert(powers[--lo]);
            while (hi < new_hi) insert(powers[++hi]);
            while (lo < new_lo) erase(powers[lo++]);
            while (hi > new_hi) erase(powers[hi--]);
        }
        lo = new_lo;
        hi = new_hi;

        // The h-th smallest of the window without the bin itself: equal
        // values are interchangeable, so the bin stands at the first place
        // its power could.
        const size_t self =
            static_cast<size_t>(std::lower_bound(window.begin(), window.end(), powers[j]) - window.begin());
        const double local = h - 1 < self ? window[h - 1] : window[h];
        if (factors[h] == 0) factors[h] = spur_threshold_factor(h, settings.false_alarm);
        const double threshold = factors[h] * local;
        if (powers[j] > threshold)
            search.spurs.push_back({bins[j], spectrum.frequency(static_cast<int64_t>(bins[j]), rate),
                                    power_dbfs(powers[j]), power_dbfs(local), power_dbfs(threshold)});
    }
    return search;
}
