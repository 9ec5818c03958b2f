// The noise floor of a spectrum: the bins 1 .. N/2 - 1 that hold no tone
// and no planned component, read in the tones' sine-peak convention
// (bin_levels.h).
//
// For white noise of variance s^2 per sample, averaged over P periods of N
// points, each noise bin's power (2 |X_k| / N)^2 is exponential with mean
// 4 s^2 / (N P); its median is ln 2 times that, so noise_floor_dbfs reads
// 10 log10(4 ln 2 s^2 / (N P)), and noise_band_dbfs, over all N/2 - 1 bins,
// 10 log10(2 s^2 / P) within a bin's worth: the level of a sine of the
// same power.
#pragma once

#include <cstddef>

#include "audio/bin_levels.h"
#include "audio/occupied_bins.h"

struct NoiseFloor {
    size_t noise_bins = 0;  // the bins counted
    // The median bin's level: the mean of the middle two powers when the
    // count is even.
    double noise_floor_dbfs = 0;
    // The level that 95 % of the noise bins reach or stay below: the
    // power of rank ceil(0.95 noise_bins) in ascending order.
    double noise_p95_dbfs = 0;
    // 10 log10 of the sum of the noise bins' powers.  An unexpected spur is
    // a noise bin too, and its power is in this sum; subtract it with
    // MeasuredSpectrum::power_sum when it should not be.
    double noise_band_dbfs = 0;
};

// Over occupied.noise_bins(); every level is NaN when there are none.
// occupied and spectrum must have the same points.
NoiseFloor measure_noise_floor(const MeasuredSpectrum& spectrum, const OccupiedBins& occupied);
