#include "audio/crest_factor.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "audio/portable_math.h"
#include "audio/real_fft.h"

double sample_peak(const double* samples, size_t count) {
    double peak = 0;
    for (size_t n = 0; n < count; ++n) peak = std::max(peak, std::fabs(samples[n]));
    return peak;
}

double rms_of(const double* samples, size_t count) {
    long double sum = 0;
    for (size_t n = 0; n < count; ++n) sum += static_cast<long double>(samples[n]) * samples[n];
    return count == 0 ? 0.0 : std::sqrt(static_cast<double>(sum / static_cast<long double>(count)));
}

double true_peak_4x(const std::vector<double>& period) {
    const size_t points = period.size();
    RealFft fft(points);
    std::vector<std::complex<double>> spectrum(fft.bins());
    std::vector<std::complex<double>> turned(fft.bins());
    std::vector<double> part(points);
    fft.forward(period.data(), spectrum.data());
    double peak = sample_peak(period.data(), points);
    const double scale = 1.0 / static_cast<double>(points);
    // The step of bin k in the part j is 2 pi k j / 4N; two_pi / 4N is exact.
    const double quarter_step = two_pi / static_cast<double>(4 * points);
    for (size_t j = 1; j < 4; ++j) {
        turned[0] = spectrum[0];
        for (size_t k = 1; k < points / 2; ++k) {
            const SinCos turn = sin_cos(static_cast<double>(k * j) * quarter_step);
            turned[k] = spectrum[k] * std::complex<double>(turn.cos, turn.sin);
        }
        // Half of the Nyquist bin at +N/2 and half at -N/2 of the padded
        // spectrum: X cos(pi (n + j/4)), which is X (-1)^n cos(pi j / 4).
        const SinCos nyquist = sin_cos(static_cast<double>(j) * (pi / 4));
        turned[points / 2] = spectrum[points / 2].real() * nyquist.cos;
        fft.inverse(turned.data(), part.data());
        peak = std::max(peak, sample_peak(part.data(), points) * scale);
    }
    return peak;
}

PeakMeasures measure_peaks(const std::vector<double>& period) {
    PeakMeasures measures;
    measures.sample_peak = sample_peak(period.data(), period.size());
    measures.rms = rms_of(period.data(), period.size());
    measures.true_peak = std::max(true_peak_4x(period), measures.sample_peak);
    return measures;
}
