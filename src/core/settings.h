// The settings of one run: the sampling rate and which components to form.
#pragma once

#include <cstdint>

#include "core/extended.h"

// Defaults are those of a tonebins run without options.  The orders and the
// starting harmonic are unsigned 16-bit and are compared unsigned.  Any
// value is accepted: a starting harmonic below 2 starts the harmonics at 2
// (the odd harmonics at 3), and a sampling rate that is not greater than
// zero puts every component into bin 0 or drops it, as the arithmetic says.
struct Settings {
    long double sample_rate = 48000.0L;  // Hz
    bool do_fundamentals = false;        // bin the tones themselves
    uint16_t harmonic_order = 5;         // highest harmonic; 0 = none
    uint16_t odd_harmonic_order = 0;     // highest odd harmonic; replaces the harmonics
    uint16_t im_order = 3;               // highest IM order m + n; 0 = none
    uint16_t start_harmonic = 2;         // first harmonic number
    bool verbose = false;                // trace every input and component
};

// The width of one bin of the 16384-point spectrum, sample_rate / 16384.
// Exact: the factor is a power of two.
inline long double bin_width_of(const Settings& settings) {
    return settings.sample_rate * 0x1p-14L;
}
