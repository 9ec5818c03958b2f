// Noise apart from distortion, in the bins the plan leaves free: the
// noise the average still holds, from the spread of the periods
// (test_average.h's noise_power), and the residual, the coherent part of
// those bins above it, which is distortion the plan does not name.
//
// Levels are powers in the sine-peak convention of bin_levels.h.  For
// white noise of variance s^2 a sample averaged over P periods of N
// points, each bin's noise_power is 4 s^2 / (N P) on average, estimated
// from P - 1 degrees of freedom: the floor (the median over the free
// bins) reads 10 log10(4 s^2 / (N P)) within a few tenths of a dB.  That
// is the mean of the noise in a bin, 1.59 dB (10 log10 ln 2) above the
// median of the noise's own powers that noise_floor.h's noise_floor_dbfs
// reads on noise alone.
//
// A free bin holds distortion significantly when its power in the
// average, over the noise that the spread leaves there, exceeds f_alpha:
// on noise alone (Gaussian, independent from period to period) that ratio
// is F(2, 2(P - 1))-distributed, the mean's power against the spread's
// own estimate of it, so that P(ratio > f) = (1 + f / (P - 1))^-(P - 1)
// whatever the noise's level or colour, and f_alpha = (P - 1)
// (alpha^(-1/(P - 1)) - 1).  Its false alarms are alpha a free bin, as
// the spurs' are: alpha times the free bins are expected on noise alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/bin_levels.h"
#include "audio/occupied_bins.h"

struct NoiseEstimate {
    size_t bins = 0;              // the free bins counted
    double floor_dbfs = 0;        // the median free bin's noise left in the average
    double p95_dbfs = 0;          // the level 95 % of them reach or stay below
    // The noise power of the whole band, bins 1 .. N/2 - 1: the free bins'
    // sum scaled by (N/2 - 1) over their number, as if every bin held
    // what the free bins hold on average.
    double band_dbfs = 0;
    double per_period_floor_dbfs = 0;  // the floor of one period: floor_dbfs + 10 log10 P
    double free_power = 0;        // the free bins' noise summed, unscaled
};

struct ResidualEstimate {
    // The median over the free bins of their power less their noise
    // (0 where the noise is more): minus infinity when most free bins
    // hold no more than their noise.
    double floor_dbfs = 0;
    // The free bins' power less their noise, summed over them (not scaled);
    // NaN when it is not above 0.
    double band_dbfs = 0;
    double power = 0;                 // the same, linear (may be below 0)
    size_t significant_bins = 0;      // above f_alpha
    double threshold = 0;             // f_alpha
    double false_alarm = 0;           // alpha
    double expected_false_alarms = 0; // alpha times the free bins
};

// Every figure is NaN when no bin is free; noise_power holds bins 0 ..
// N/2, periods is P (at least 2).  A bin whose power is below resolution
// never counts as significant: on a recording without noise, periods
// alike to the bit, the spread is 0 and the arithmetic's own rounding
// (10^-16 of the tones in amplitude) is all a free bin holds.
NoiseEstimate estimate_noise(const std::vector<double>& noise_power, const OccupiedBins& occupied, int64_t periods);
ResidualEstimate estimate_residual(const MeasuredSpectrum& spectrum, const std::vector<double>& noise_power,
                                   const OccupiedBins& occupied, int64_t periods, double false_alarm,
                                   double resolution);

// f_alpha for P periods.
double residual_threshold(int64_t periods, double false_alarm);
