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

// The harmonics a run forms of each tone: first, first + step, ... up to
// last.  Counters are 32-bit, so h + step never wraps, even past an order
// of 65535.
struct HarmonicSeries {
    uint32_t first = 0;
    uint32_t step = 1;
    uint32_t last = 0;  // 0: none

    bool holds(uint32_t h) const { return last != 0 && h <= last; }
};

// The odd harmonics from max(start, 3) in steps of 2 when their order is
// not 0 (the step keeps the start's parity), else the harmonics from
// max(start, 2), else none.
inline HarmonicSeries harmonic_series(const Settings& settings) {
    const uint32_t start = settings.start_harmonic;
    if (settings.odd_harmonic_order != 0)
        return {start > 3 ? start : 3, 2, settings.odd_harmonic_order};
    if (settings.harmonic_order != 0) return {start > 2 ? start : 2, 1, settings.harmonic_order};
    return {};
}

// The width of one bin of the 16384-point spectrum, sample_rate / 16384.
// Exact: the factor is a power of two.
inline long double bin_width_of(const Settings& settings) {
    return settings.sample_rate * 0x1p-14L;
}
