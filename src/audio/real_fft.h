// Real FFTs of one length through FFTW3, planned once and reused.
//
// The plans are made with FFTW_ESTIMATE and without SIMD codelets, so the
// plan, and with it every rounding of a transform, depends only on the
// length and FFTW's version, never on timings or on which vector
// instructions the processor has: the same input gives the same bits on
// any machine with the same FFTW.
#pragma once

#include <complex>
#include <cstddef>

class RealFft {
public:
    // points: even, at least 2.  Throws std::bad_alloc when FFTW cannot
    // have its buffers or plans.
    explicit RealFft(size_t points);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    size_t points() const { return points_; }
    // The spectrum's length: bins 0 to points / 2.
    size_t bins() const { return points_ / 2 + 1; }

    // X[k] = sum over n of x[n] e^(-2 pi i k n / N), k = 0 .. N/2; no
    // scaling.  samples holds points values, spectrum bins().
    void forward(const double* samples, std::complex<double>* spectrum);
    // The same on the transform's own buffers, without a copy either way:
    // the samples written into input() (points values), the spectrum read
    // from what it gives (bins() values), valid until the next transform.
    // The input is spoilt.
    double* input() { return time_; }
    const std::complex<double>* forward_in_place();

    // x[n] = X[0] + 2 Re(sum over k = 1 .. N/2 - 1 of X[k] e^(2 pi i k n / N))
    // + X[N/2] (-1)^n, for real X[0] and X[N/2] (their imaginary parts are
    // ignored); no scaling, so inverse(forward(x)) is N x.
    void inverse(const std::complex<double>* spectrum, double* samples);

private:
    size_t points_;
    double* time_;
    void* frequency_;  // fftw_complex[bins()]
    void* forward_plan_;
    void* inverse_plan_;
};
