// The coherent average of a recording: its periods of N samples added
// sample by sample and divided by their number.
//
// The test signal repeats exactly every N samples, so the average keeps it
// as it is, while noise that is independent from period to period falls by
// the square root of the number of periods.  The file is read once, in
// blocks of a few thousand frames, into one running sum of N values per
// channel: memory is 8 N bytes per channel averaged plus a block, whatever
// the recording's length.
//
// The sums are doubles.  libsndfile hands every sample over as a double;
// an integer sample of up to 32 bits is a whole multiple of 2^-31 below 1
// in magnitude, so the sum of up to 2^21 of them (2^29 for 24 bits) is
// exact in a double's 53 bits, and the average is one rounding away from
// the exact mean.  A floating-point sample's sum rounds at most once per
// period, each time by 2^-53 of the running sum: for the 880 periods of
// ten minutes at 65536 points, 10^-13 of full scale, some 130 dB below a
// float sample's own resolution.  Long double would buy nothing the FFT,
// which works in doubles, could keep, and would cost the vector arithmetic
// of the summing loop.
#pragma once

#include "core/planner/plan_limits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/recording.h"

// The FFT lengths of a plan (plan_limits.h).
constexpr size_t average_points_min = points_min;
constexpr size_t average_points_max = points_max;
constexpr int64_t skip_frames_max = int64_t{1} << 56;

struct AverageSettings {
    // N: a power of two from average_points_min to average_points_max.
    size_t points = 65536;
    // Frames dropped before the first period, to let the device settle:
    // 0 to skip_frames_max.  The command's default is one period (points);
    // it takes seconds and passes frames.
    int64_t skip_frames = 0;
    // 1-based; 0 averages every channel, all in the one reading of the file.
    int channel = 0;
    // Asked between blocks of samples, every few milliseconds of work, from
    // the averaging thread: true ends the average at once, with the error
    // average_stopped_text (a front end that was interrupted, Ctrl-C in
    // Python).  Empty: never stopped.
    std::function<bool()> stop;
};

constexpr const char* average_stopped_text = "the average was stopped before its end";

// Where a damaged recording stopped.  A recording is damaged when its data
// ends before the frames its header promises, or libsndfile reports a
// failure while reading it.
struct RecordingDamage {
    bool found = false;
    int64_t frames_read = 0;      // frames read before the damage, the skip included
    int64_t frames_promised = 0;  // what the header promised; INT64_MAX when it could not tell
    // libsndfile's text when a read failed; empty when the data simply
    // ends early.
    std::string read_failure;
};

struct CoherentAverage {
    std::string error;  // empty when all is well; the rest is then filled in
    RecordingInfo recording;
    size_t points = 0;
    int64_t skip_frames = 0;
    std::vector<int> channels;                 // 1-based, in order
    std::vector<std::vector<double>> periods;  // per channel: the N averaged samples
    int64_t periods_averaged = 0;
    // Frames after the last whole period, left out: the incomplete tail of
    // an intact file, or what was read of the period the damage cut.
    int64_t tail_frames = 0;
    RecordingDamage damage;
};

// Averages every whole period of path after the skip.  Errors, each naming
// the file: settings out of range; a file that libsndfile cannot open;
// samples that are not finite, or whose average is beyond 1e30;
// a channel that does not exist (with the count there is); a recording
// shorter than the skip and one period, which says how long it is and how
// long it must be (and that it was damaged, when the header promised
// more).  A damaged recording that still holds one whole period after the
// skip is no error: its whole periods before the damage are averaged, and
// damage says where it stopped.  When the damage falls inside a period
// the file is read a second time, up to the last whole period, so that
// the sums are exactly those of the whole periods.  Reentrant.
CoherentAverage average_recording(const std::string& path, const AverageSettings& settings);

// The same of a recording already open (recording.h), read from its start:
// nothing may have been read of it yet.  Its failure to open, if it
// failed, is the error.  The file is opened again, by its path, only in
// the case above: damage inside a period.
CoherentAverage average_recording(Recording& recording, const AverageSettings& settings);

// The same average of one channel held in memory, whose frame i is
// samples[i * stride], for i from 0 to frames - 1; the samples are read in
// place, once, and added in the order a recording's are, so that the same
// samples give the same bits either way (floats widened to doubles
// exactly, as libsndfile reads a float file's).  about names the samples in the
// messages (its path) and gives the rate their lengths are told in
// seconds by (none when 0); the result's recording is about, of one
// channel and frames frames.  settings.channel must be 0 or 1.  Errors as
// for a recording: settings out of range, fewer frames than the skip and
// one period, samples that are not finite or average beyond 1e30.  The
// frames after the last whole period are left out and counted in
// tail_frames; nothing is damaged.  Reentrant.
CoherentAverage average_samples(const double* samples, size_t frames, size_t stride,
                                const AverageSettings& settings, const RecordingInfo& about);
CoherentAverage average_samples(const float* samples, size_t frames, size_t stride,
                                const AverageSettings& settings, const RecordingInfo& about);

// The warning for a damaged recording: "PATH: damaged: the data ends after
// 59995 of the 100000 frames its header promises; the 13 whole periods
// before the damage were analysed".  Empty when it is not damaged.
std::string damage_message(const CoherentAverage& average);
