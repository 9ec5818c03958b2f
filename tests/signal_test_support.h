// Helpers of the tests of signal: the command run in-process, the tone
// sets they give it, and its sound files read back with libsndfile.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

// The command run in-process, in folder, as tonebins-plan's main runs it:
// parse_arguments, a usage error for a bad command line (status 2), else
// run_signal.  words follow "tonebins-plan signal".
RunResult signal_run(const std::string& folder, const std::vector<std::string>& words);

// A .daf of tones on the centres of bins of a points-point FFT at 48 kHz.
std::string daf_of_bins(const std::vector<uint32_t>& bins, uint64_t points = 16384);

// Bins of log-spaced tones from 20 Hz to 20 kHz at 48 kHz, from bin 1, no
// two alike.
std::vector<uint32_t> log_bins(int count, uint64_t points);

struct Sound {
    SF_INFO info{};
    std::vector<double> samples;  // interleaved, full scale 1.0
    std::vector<int> codes;       // the same as libsndfile's ints
};
Sound read_sound(const std::string& path);

// One channel's samples of period p.
std::vector<double> period_of(const Sound& sound, size_t points, size_t p, int channel = 0);

// How many entries the folder holds.
size_t files_in(const std::string& folder);

// 20 log10(ratio).
double db(double ratio);
