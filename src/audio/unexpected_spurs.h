// Unexpected spurs: the bins that hold no planned component, yet stand
// above what the noise around them explains, at a stated false-alarm rate.
//
// Only noise bins are candidates (occupied_bins.h): DC, bin N/2, the tones,
// every planned component and their guard are neither tested nor used to
// estimate the noise.  A tone that leaks into its neighbours (a device
// whose clock is not the plan's) therefore shows as spurs beside the tone
// unless the caller widens the guard.  Each noise bin is tested against
// its own neighbours: the h nearest noise bins below it and the h nearest
// above, h at most half_window and fewer near the ends of the list of
// noise bins, both sides always alike.  On a floor that slopes, the lower
// half of such a window lies on its lower side, so the window's lower
// median falls next to the bin itself, where one-sided or shifted windows
// would read the floor some way off.  The window's lower median sets the
// bin's threshold; unexpected_spurs.cpp derives the factor.  The lowest
// and the highest noise bins, with no neighbour on one side, are not
// tested.
#pragma once

#include <cstddef>
#include <vector>

#include "audio/bin_levels.h"
#include "audio/occupied_bins.h"

struct SpurSettings {
    // The expected false alarms per noise-only bin: 1e-4 is at most one in
    // 10^4 such bins on average.  Above 0, below 1.
    double false_alarm = 1e-4;
    // Neighbours at most this many noise bins away on each side.
    size_t half_window = 32;
};

struct Spur {
    size_t bin;
    double frequency_hz;
    double level_dbfs;
    double local_dbfs;      // the window's lower median
    double threshold_dbfs;  // the level the bin stood above
};

struct SpurSearch {
    std::vector<Spur> spurs;  // ascending by bin
    size_t bins_tested = 0;   // noise bins with a window to test against
};

// Every noise bin of spectrum above its threshold.  occupied and spectrum
// must have the same points; rate only names the frequencies.
SpurSearch find_unexpected_spurs(const MeasuredSpectrum& spectrum, const OccupiedBins& occupied, double rate,
                                 const SpurSettings& settings = {});

// The factor c such that a noise-only bin exceeds c times the h-th
// smallest of 2h neighbouring noise-only bins with probability
// false_alarm.  h >= 1.
double spur_threshold_factor(size_t h, double false_alarm);
