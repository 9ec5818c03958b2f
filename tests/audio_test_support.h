// A synthetic device for the analysis tests: tones on bins, synthesized in
// long double, through y = x + a2 x^2 + a3 x^3, with white Gaussian noise
// from a seeded generator, written through libsndfile; and the DFT of one
// bin summed directly in long double, to hold the FFT's levels against.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio/plan_analysis.h"

struct TestTone {
    int64_t bin;
    long double amplitude;  // peak, full scale 1.0
    long double phase;      // radians, of a cosine
};

struct TestDevice {
    std::vector<TestTone> tones;  // through the nonlinearity
    long double a2 = 0;
    long double a3 = 0;
    std::vector<TestTone> spurs;  // added after it, as the device's own
    long double noise = 0;        // standard deviation per sample
    uint64_t seed = 1;
    long double clip = 0;         // above 0: the output clipped hard at +-clip
};

// The device's output at the plan's time u (in plan samples, of any
// value: the tones are periodic), without its noise.
long double device_output(const TestDevice& device, long double u, size_t points);

// A recording of the device made by a recorder with a clock of its own:
// the device's output, a function of the plan's time, taken at the
// recording's instants and summed in long double (each tone by a rotating
// phasor, set afresh from its angle every 1024 samples), never through a
// resampler.
struct Take {
    double rate = 48000;          // the recording's nominal rate
    // Its clock's error: it takes (1 + 10^-6 ppm) rate samples in a second
    // of the plan's clock.
    long double clock_ppm = 0;
    // From this period of the test on, the clock's error is late_ppm.
    std::optional<size_t> change_at;
    long double late_ppm = 0;
    double lead_s = 0, tail_s = 0;  // the device's noise alone, before the test and after it
    // The plan's sample at which the test begins, at lead_s: from 0 to N, a
    // start inside the first period.
    long double start = 0;
    size_t periods = 20;            // of the test
    long double gain = 1;           // after the device: 0.1 for -20 dB, -1 for inverted polarity
    // The device's noise a sample at 48 kHz (device.noise), white: its
    // variance scales with the rate, its density stays.
    bool noise_scales = true;
    // Dropouts: in each of these periods of the test, dropout_s seconds of
    // zeros from dropout_at of the period (0 to 1).
    std::vector<size_t> dropouts;
    double dropout_s = 0.01;
    double dropout_at = 0.4;
};

std::vector<long double> take_samples(const TestDevice& device, size_t points, double plan_rate, const Take& take);

// One period of the device without its noise: points samples.
std::vector<long double> device_period(const TestDevice& device, size_t points);

// frames samples of the device: the period repeated, fresh noise added to
// every sample.
std::vector<long double> device_samples(const TestDevice& device, size_t points, size_t frames);

// Unit Gaussian numbers from a seeded mt19937_64, by Box and Muller in
// long double: the same on every standard library.
class Gaussian {
public:
    explicit Gaussian(uint64_t seed) : engine_(seed) {}
    long double next();

private:
    long double uniform();  // in (0, 1)
    std::mt19937_64 engine_;
    bool spare_ready_ = false;
    long double spare_ = 0;
};

// X_k = sum over n of x[n] e^(-2 pi i k n / N), summed in long double.
std::complex<long double> direct_dft(const std::vector<double>& period, int64_t bin);
// Its level in the sine-peak convention, 20 log10(2 |X_k| / N), for bins
// 1 .. N/2 - 1.
long double direct_level_dbfs(const std::vector<double>& period, int64_t bin);

// Writes channels (each the same length, full scale 1.0) to path through
// libsndfile, as format (SF_FORMAT_WAV | SF_FORMAT_FLOAT, ...) at rate.
// Floating-point encodings take the samples rounded to floats; PCM_16 and
// PCM_24 take them rounded to whole steps of 2^-15 or 2^-23, so that what
// the file holds is known exactly.  Gives what it stored, per channel, as
// libsndfile reads it back; fails the test on any failed write or close.
std::vector<std::vector<double>> write_sound(const std::string& path, int format, int rate,
                                             const std::vector<std::vector<long double>>& channels);

// The bins of every product of exactly order terms of the tones, + or -
// each (three-tone ones included), folded into 0 .. N/2 as the sampled
// device aliases them.
std::vector<int64_t> product_bins(const std::vector<TestTone>& tones, int order, size_t points);

// The plan of a device: its tones' bins and those of every product of
// orders 2 and 3.
std::vector<int64_t> plan_bins(const TestDevice& device, size_t points);

// The analysis of tones on their bins of points at rate against the plan
// that plan_bins draws: every harmonic and product of all tones to order
// 3, folded.  The recording is left for the caller to give.
AnalyzeRequest order_three_request(const std::vector<TestTone>& tones, size_t points, int rate);
