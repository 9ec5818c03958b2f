#include "audio/phase_methods.h"

#include <cmath>
#include <random>

#include "audio/multitone.h"
#include "audio/portable_math.h"

std::vector<double> zero_phases(size_t tones) { return std::vector<double>(tones, 0.0); }

double unit_interval(uint64_t word) { return static_cast<double>(word >> 11) * 0x1p-53; }

std::vector<double> random_phases(size_t tones, uint64_t seed) {
    std::mt19937_64 words(seed);
    std::vector<double> phases(tones);
    for (double& phase : phases) phase = normal_phase(two_pi * unit_interval(words()));
    return phases;
}

std::vector<double> schroeder_phases(const std::vector<double>& amplitudes) {
    long double power = 0;
    for (double a : amplitudes) power += static_cast<long double>(a) * a;
    std::vector<double> phases(amplitudes.size());
    // turns = sum over l < k of (k - l) p_l grows by the running share
    // sum over l < k of p_l at each step; only its fraction matters.
    long double turns = 0;
    long double share = 0;
    for (size_t k = 0; k < amplitudes.size(); ++k) {
        turns += share;
        turns -= std::floor(turns);
        share += static_cast<long double>(amplitudes[k]) * amplitudes[k] / power;
        phases[k] = normal_phase(-two_pi * static_cast<double>(turns));
    }
    return phases;
}
