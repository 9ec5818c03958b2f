// How far a period's peaks stand above its RMS: the sample peak, and the
// true peak between the samples from 4x band-limited interpolation.
#pragma once

#include <cstddef>
#include <vector>

struct PeakMeasures {
    double sample_peak = 0;  // the largest |x[n]|
    double true_peak = 0;    // the largest |x| at the quarter-sample points
    double rms = 0;          // sqrt of the mean of x[n]^2
    double crest_factor() const { return sample_peak / rms; }
    double true_crest_factor() const { return true_peak / rms; }
};

double sample_peak(const double* samples, size_t count);

// The RMS of count samples, summed in extended precision in order.
double rms_of(const double* samples, size_t count);

// The peak of the periodic band-limited signal whose one period is
// period (N samples, N a power of two of at least 4) at the 4N points
// n / 4: the 4N-point inverse FFT of the period's spectrum padded with
// zeros (the Nyquist bin split between its two images), which is exact
// interpolation for a periodic signal.  It is computed as its four
// polyphase parts, each an N-point inverse FFT of the spectrum turned by
// e^(2 pi i k j / 4N), so that it needs memory for N samples, not 4N.
// Never below the sample peak.
double true_peak_4x(const std::vector<double>& period);

// All three of period.
PeakMeasures measure_peaks(const std::vector<double>& period);
