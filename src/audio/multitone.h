// A multitone and its period: tones on bins of an N-point FFT, each with
// its amplitude and phase, summed by one inverse FFT.
//
// Every tone makes a whole number of cycles in N samples, so the period
// repeats without a seam and the N-point FFT of any whole period holds
// each tone in its own bin, with nothing leaking into the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/real_fft.h"
#include "core/planner/plan_limits.h"

struct Multitone {
    size_t points = default_points;  // N, a power of two, at least 4
    std::vector<uint32_t> bins;      // each in 1 .. N/2 - 1, no two alike
    std::vector<double> amplitudes;  // the peak amplitude of each tone, above 0
};

// The signal takes the FFT lengths of a plan: points_min to points_max
// (core/planner/plan_limits.h).

// x[n] = sum over k of a_k cos(2 pi b_k n / N + phi_k), n = 0 .. N - 1,
// through fft (of tones.points points); phases in radians, one per tone,
// any finite values.  The spectrum is built with sin_cos, so the same
// phases give the same bits on any machine with the same FFTW.
std::vector<double> synthesize_period(const Multitone& tones, const std::vector<double>& phases,
                                      RealFft& fft);

// Into period, which holds tones.points values; spectrum holds fft.bins().
void synthesize_period(const Multitone& tones, const std::vector<double>& phases, RealFft& fft,
                       std::complex<double>* spectrum, double* period);

// The phase brought into [0, 2 pi): the remainder by fmod of two_pi, the
// double nearest 2 pi, so that a phase and its normal form give the same
// sine and cosine in sin_cos.
double normal_phase(double phase);
