// The whole reading of a recording: its coherent average, then for each
// channel in turn the spectrum, the noise floor and the unexpected spurs,
// against the bins the plan occupies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/bin_levels.h"
#include "audio/coherent_average.h"
#include "audio/noise_floor.h"
#include "audio/occupied_bins.h"
#include "audio/unexpected_spurs.h"

struct AnalysisSettings {
    AverageSettings average;
    // The bins of the plan's tones and of every component it predicts, at
    // average.points: any whole numbers, folded (bin_levels.h).
    std::vector<int64_t> occupied;
    // Bins within this many of an occupied one count as occupied too.
    size_t guard = 0;
    SpurSettings spurs;
};

struct ChannelAnalysis {
    int channel = 0;  // 1-based
    MeasuredSpectrum spectrum;
    NoiseFloor noise;
    SpurSearch spurs;
};

struct RecordingAnalysis {
    std::string error;        // empty when all is well
    CoherentAverage average;  // its periods, recording, counts and damage
    OccupiedBins occupied;
    std::vector<ChannelAnalysis> channels;  // as average.channels
};

// Averages path (coherent_average.h: its errors, and its damage, which is
// no error), then transforms each channel's period with one FFT planned
// once for all of them, and reads the noise floor and the spurs.  An error
// for spur settings out of range names the file too.  Reentrant: two
// analyses in two threads give what two processes give.
RecordingAnalysis analyze_recording(const std::string& path, const AnalysisSettings& settings);

// The same of a recording already open, nothing read of it yet
// (average_recording's).
RecordingAnalysis analyze_recording(Recording& recording, const AnalysisSettings& settings);

// The same reading of one channel held in memory, averaged by
// average_samples (coherent_average.h: its errors); rate, in Hz, names
// the spurs' frequencies, which about.rate, a whole number, may not hold.
RecordingAnalysis analyze_samples(const double* samples, size_t frames, size_t stride,
                                  const RecordingInfo& about, double rate, const AnalysisSettings& settings);
RecordingAnalysis analyze_samples(const float* samples, size_t frames, size_t stride,
                                  const RecordingInfo& about, double rate, const AnalysisSettings& settings);
