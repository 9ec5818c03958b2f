// The spread of the period spectra around their mean: at each bin, the
// variance of the periods' complex spectra divided by the number of
// periods, which is the noise left in their coherent average.
//
// A stand-in: the recording is read a second time, one FFT a period, with
// a running mean and variance (Welford's) of each bin.  The averaging pass
// is to take this over, reading the file once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// For each channel asked, the noise power of bins 0 .. N/2 of the average
// of `periods` whole periods of `points` after `skip` frames, in the
// sine-peak power convention (bin_levels.h: a bin's power (2 |X_k| / N)^2,
// (|X_k| / N)^2 at 0 and N/2); empty vectors when fewer than two periods
// are averaged, or the file cannot be read again.  channels: 1-based.
std::vector<std::vector<double>> period_noise_power(const std::string& path, size_t points, int64_t skip,
                                                    int64_t periods, const std::vector<int>& channels);
// The same of one channel in memory, frame i at samples[i * stride].
std::vector<double> period_noise_power(const double* samples, size_t stride, size_t points, int64_t skip,
                                       int64_t periods);
std::vector<double> period_noise_power(const float* samples, size_t stride, size_t points, int64_t skip,
                                       int64_t periods);
