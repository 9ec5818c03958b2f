// The stimulus of a test, to measure the device's response against: one
// period of the sound file that signal wrote, or of samples in memory; and
// the check that a stimulus (or a reference channel, the stimulus as
// recorded beside the device) holds the plan's tones.
//
// signal writes whole periods, and with a fade its first and last periods
// are not exactly periodic: the period read is the middle one (period
// P / 2, from 0, of P), which no fade reaches when P is 3 or more.  A
// two-channel signal holds the same samples in both; channel 1 is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/bin_levels.h"

struct StimulusPeriod {
    std::string error;            // naming the file; empty when all is well
    std::vector<double> samples;  // one period, points samples
    int64_t periods = 0;          // whole periods the stimulus holds
};

// One period of the sound file at path, whose rate must be rate (a whole
// number of Hz) and whose length a whole number of periods of points.
StimulusPeriod read_stimulus_period(const std::string& path, size_t points, long double rate);

// The same of frames samples in memory, frame i at samples[i * stride];
// name is what the messages call them.
StimulusPeriod stimulus_period_of(const double* samples, size_t frames, size_t stride, size_t points,
                                  const std::string& name);
StimulusPeriod stimulus_period_of(const float* samples, size_t frames, size_t stride, size_t points,
                                  const std::string& name);

// The least share of a stimulus's power, DC aside, that the plan's tones
// must hold: a signal file holds nothing else but its dither; a reference
// channel also holds the converters' noise and distortion.
constexpr double stimulus_tone_share_min = 0.99;
constexpr double reference_tone_share_min = 0.9;

// Why spectrum is no stimulus of tones at these bins: the tones' share of
// its power below share_min ("holds 12.5 % of its power in the plan's
// tones, not 99 %: the signal of another plan?"), or a tone it does not
// hold at all.  The words follow what names the stimulus.  "" when it is
// one.
std::string stimulus_problem(const MeasuredSpectrum& spectrum, const std::vector<int64_t>& tone_bins,
                             double share_min);
