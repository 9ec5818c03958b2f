// The settings of one run: the sampling rate and which components to form.
#pragma once

#include <cstdint>

#include "core/converter/extended.h"

// The highest order a run forms, harmonic or IM, and the highest first
// harmonic: the 16 bits the settings hold them in, as tonebins' options
// read them.
constexpr uint16_t settings_order_max = 65535;
// The lowest first harmonic worth giving: a lower one starts the harmonics
// at 2 all the same (harmonic_series below), so the planner refuses it
// rather than say one thing and do another.  tonebins takes any.
constexpr uint16_t start_harmonic_min = 2;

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

// The harmonics a run forms for each tone: first, first + step, ... up to
// order.  The odd harmonics, when asked for, replace the harmonics.
struct HarmonicSeries {
    bool odd = false;    // the odd harmonics
    uint32_t first = 0;  // at least 2 (3 for the odd harmonics)
    uint32_t step = 1;   // 2 for the odd harmonics
    uint32_t order = 0;  // 0: no harmonics, and no section for them

    // Whether h belongs to the series, for h = first, first + step, ...:
    // 32-bit counters never wrap, even past an order of 65535.
    bool holds(uint32_t h) const { return order != 0 && h <= order; }
};

// The series of a run's settings: the odd harmonics from the starting
// harmonic or 3, whichever is higher; else the harmonics from it or 2.
inline HarmonicSeries harmonic_series(const Settings& settings) {
    const uint32_t start = settings.start_harmonic;
    if (settings.odd_harmonic_order != 0)
        return {true, start > 3 ? start : 3, 2, settings.odd_harmonic_order};
    if (settings.harmonic_order != 0)
        return {false, start > 2 ? start : 2, 1, settings.harmonic_order};
    return {};
}
