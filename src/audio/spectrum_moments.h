// The mean and the spread of the periods' spectra, kept as they stream:
// one FFT a period, a running mean and sum of squared deviations of every
// bin's complex value (Welford's update).  The mean is the spectrum of the
// coherent average (the FFT is linear), to the rounding of the update,
// 10^-16 of each bin's own magnitude.
//
// The variance of bin k over the P periods, m2_k / (P - 1), divided by P,
// is the noise the average still holds there: what changes from period to
// period (noise) is left in the spread, what repeats (the test and the
// distortion it makes) in the mean.  Welford's update keeps the
// deviations small, so that a tone's bin, 10^13 times its noise in power,
// still gives its noise to a few digits, where sums of squares less the
// square of the sum would give nothing.  Two sets of periods combine by
// Chan, Golub and LeVeque's formula; combined always in the same order,
// the result does not depend on how the periods were shared among
// threads.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

class SpectrumMoments {
public:
    SpectrumMoments() = default;
    // For spectra of bins bins (N / 2 + 1).
    explicit SpectrumMoments(size_t bins);

    int64_t count() const { return count_; }
    const std::vector<std::complex<double>>& mean() const { return mean_; }
    const std::vector<double>& squares() const { return squares_; }  // m2: the sum of squared deviations

    // Adds a period's spectrum (bins values).
    void add(const std::complex<double>* spectrum);
    // Rotates every bin k of the mean by e^(2 pi i k delay / N): the
    // periods read delay samples late (period_stream.h), put back on the
    // grid.  The squared deviations do not change.
    void undelay(double delay, size_t points);
    // Adds the periods of other after these.
    void combine(const SpectrumMoments& other);
    // Back to no periods, keeping the sizes.
    void clear();

private:
    int64_t count_ = 0;
    std::vector<std::complex<double>> mean_;
    std::vector<double> squares_;
};

// e^(2 pi i k delay / N) for bin k.
std::complex<double> undelay_factor(int64_t bin, double delay, size_t points);

// The burst of a pair of periods: their difference cut into parts of
// equal length, the largest part's energy over the median part's.  Noise
// that is the same throughout gives about 1 (within a few times
// sqrt(2 / length of a part)); a glitch in either period, energy in one
// part, far more.  0 when the difference is 0 throughout.
double pair_burst(const double* a, const double* b, size_t points, size_t parts);
