// The run settings.  Written only by parse_options; read by everything after.
#pragma once

#include <cstdint>

#include "platform/extended.h"

struct Settings {
    long double sample_rate = 48000.0L;  // Hz
    int16_t do_fundamentals = 0;         // flag: bin the input frequencies
    uint16_t harmonic_order = 5;         // highest harmonic; 0 = none
    uint16_t odd_harmonic_order = 0;     // highest odd harmonic; replaces the harmonics
    uint16_t im_order = 3;               // highest IM order; 0 = none
    uint16_t start_harmonic = 2;         // first harmonic number; never below 2
    int16_t verbose = 0;                 // flag: trace every component
};

extern Settings settings;
