// A multitone's period in P interleaved parts, so that threads can share
// out its synthesis and its spectrum at the tones' bins.
//
// Part r holds x_r[q] = x[r + P q], q = 0 .. Q - 1, Q = N / P.  A tone on
// bin b makes b cycles in N samples, so along a part it turns through the
// Q-point bin m = b mod Q, started at 2 pi b r / N:
//     x_r[q] = sum over k of a_k cos(2 pi m_k q / Q + phi_k + 2 pi b_k r / N),
// one Q-point inverse FFT of the tones folded onto Q bins.  The other way,
// the N-point spectrum of a sequence h at a tone's bin gathers from the
// parts' own Q-point spectra:
//     H[b] = sum over r of e^(-2 pi i b r / N) H_r[b mod Q].
// Each part is worked on alone, and the parts are taken together in the
// order of r, so the results' bits depend on N and the tones alone: not on
// which thread works on which part, nor on how many there are.  The work
// is that of P FFTs of Q points, less than one of N points.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "audio/multitone.h"
#include "audio/real_fft.h"

class PeriodParts {
public:
    // Plans the Q-point FFTs of threads threads (each works with its own,
    // by its number).  Throws std::bad_alloc only.
    PeriodParts(const Multitone& tones, unsigned threads);

    // P, a power of two chosen from N alone; Q = N / P.
    static size_t parts_of(size_t points);
    size_t parts() const { return parts_; }
    size_t part_points() const { return part_points_; }

    // The tones' coefficients for phases, (a_k / 2) e^(i phi_k), into
    // halves (one a tone), which each part turns by its own offset.
    void coefficients(const std::vector<double>& phases, std::complex<double>* halves) const;

    // Part r of the period of the coefficients halves, into part (Q
    // values), with thread's FFT.
    void synthesize(size_t r, const std::complex<double>* halves, double* part, unsigned thread);

    // Part r's share of the N-point spectrum of a real sequence at the
    // tones' bins: e^(-2 pi i b_k r / N) H_r[b_k mod Q] into share[k], from
    // part (its Q values), with thread's FFT.
    void spectrum_share(size_t r, const double* part, std::complex<double>* share, unsigned thread);

    // Room for Q samples and Q weights of thread's own.
    double* samples_of(unsigned thread) { return samples_[thread].data(); }
    double* weights_of(unsigned thread) { return weights_[thread].data(); }

private:
    const Multitone& tones_;
    size_t parts_;
    size_t part_points_;
    std::vector<size_t> folded_;                 // b_k mod Q, per tone
    std::vector<std::complex<double>> turns_;    // e^(2 pi i b_k r / N), [r * K + k]
    std::vector<std::unique_ptr<RealFft>> ffts_;  // one a thread
    std::vector<std::vector<std::complex<double>>> spectra_;  // Q / 2 + 1 a thread
    std::vector<std::vector<double>> samples_, weights_;      // Q a thread
};
