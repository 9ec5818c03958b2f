// The phases that need no search: all zero, random, and Schroeder's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Every phase 0: the tones all peak together at n = 0, the worst case
// (31 equal tones: 17.9 dB above their RMS).
std::vector<double> zero_phases(size_t tones);

// Phases drawn from std::mt19937_64 seeded with seed, whose sequence the
// C++ standard fixes: each 64-bit word w gives 2 pi u with u = (w >> 11) *
// 2^-53, so u takes the 2^53 values k / 2^53 in [0, 1).  The same seed
// gives the same phases on every standard library (std::uniform_real_
// distribution would not).
std::vector<double> random_phases(size_t tones, uint64_t seed);

// One 53-bit uniform in [0, 1) from a 64-bit word, as random_phases maps it.
double unit_interval(uint64_t word);

// Schroeder's phases for tones of the given amplitudes, in the order of
// the tones: phi_k = -2 pi sum over l < k of (k - l) p_l, with p_l the
// share a_l^2 / sum a^2 of tone l in the power; for equal amplitudes
// -pi k (k - 1) / K.  Made for evenly spaced tones, where they give a
// crest factor near 1.7; on log-spaced tones they do no better than random
// phases.  In [0, 2 pi).
std::vector<double> schroeder_phases(const std::vector<double>& amplitudes);
