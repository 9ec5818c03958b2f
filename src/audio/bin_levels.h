// The spectrum of an averaged period and its levels, in the sine-peak
// convention: full scale is 1.0, and a sine of peak amplitude A on a bin
// centre reads 20 log10(A) dBFS in that bin.
//
// For N points and X_k = sum over n of x[n] e^(-2 pi i k n / N), a bin k
// from 1 to N/2 - 1 has the amplitude 2 |X_k| / N and the power (2 |X_k| /
// N)^2: a sine reads its amplitude squared, so a sine and a noise band of
// the same mean-square power read the same in power_dbfs of their powers.
// Bin 0 has the amplitude |X_0| / N (the mean: a DC offset d reads 20
// log10 |d|), bin N/2 the amplitude |X_{N/2}| / N (the cosine A (-1)^n
// reads A).  The phase of bin k is arg X_k in radians, from -pi to pi: the
// phase phi of the cosine A cos(2 pi k n / N + phi).
//
// Every bin number is folded into 0 .. N/2 as a sampled signal aliases:
// taken modulo N, then k above N/2 read as N - k, so a product the plan
// forms beyond the Nyquist frequency is read where the device put it.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/real_fft.h"

// bin modulo points, then mirrored about points / 2.  points: even, > 0.
size_t fold_bin(int64_t bin, size_t points);

// 10 log10(power): minus infinity for 0.
double power_dbfs(double power);

class MeasuredSpectrum {
public:
    MeasuredSpectrum() = default;
    // One forward transform of period, which holds fft.points() samples.
    MeasuredSpectrum(const std::vector<double>& period, RealFft& fft);
    // A spectrum already had: X_0 .. X_{N/2} of points points.
    MeasuredSpectrum(std::vector<std::complex<double>> bins, size_t points);

    size_t points() const { return points_; }
    // X_k, unscaled.
    std::complex<double> coefficient(int64_t bin) const { return bins_[fold_bin(bin, points_)]; }
    double amplitude(int64_t bin) const;
    double power(int64_t bin) const;
    // 20 log10 of the amplitude: minus infinity for an empty bin.
    double level_dbfs(int64_t bin) const { return power_dbfs(power(bin)); }
    // arg X_k in radians; 0 for an empty bin.
    double phase(int64_t bin) const;
    // The sum of the powers of a set of bins, each bin once however often
    // it is named (two products on one bin share one measured power).
    double power_sum(const std::vector<int64_t>& bins) const;
    // The bin's centre, bin x rate / N (folded first).
    double frequency(int64_t bin, double rate) const;

private:
    size_t points_ = 0;
    std::vector<std::complex<double>> bins_;  // X_0 .. X_{N/2}
};
