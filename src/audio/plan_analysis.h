// A recorded test read against its plan: the one call behind
// tonebins-plan analyze and the Python module's analyze.  A request in
// (the plan's settings, its tones, the recording, what to read of it), a
// report out: each tone's level and phase, every planned component's
// level, the levels by order, the noise floor and the spurs the plan did
// not predict; errors come back in it as values, never printed.
//
// Levels are in dBFS in the sine-peak convention (a sine of peak amplitude
// A, full scale 1.0, reads 20 log10 A); dBc is relative to the mean power
// of the tones.  A component in a tone's bin has no level of its own (the
// tone dominates it); several components in one bin share its level, the
// sum of what they made.  Each order's total is the power of the bins
// whose lowest component has that order, tones' bins aside, over the
// total power of the tones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/bin_levels.h"
#include "audio/noise_floor.h"
#include "audio/recording.h"
#include "audio/unexpected_spurs.h"
#include "core/planner/components.h"
#include "core/planner/plan_settings.h"

// One channel of a recording held in memory, in place of a file: frame i
// is doubles[i * stride] (or floats'), for i from 0 to frames - 1, read in
// place and added exactly as a file's samples are.
struct SamplesInMemory {
    const double* doubles = nullptr;  // one of these two
    const float* floats = nullptr;
    size_t frames = 0;
    size_t stride = 1;  // in samples, at least 1
    std::string name = "samples";  // what the messages call them, in place of a path
    std::string format;            // what the report calls their kind, in place of a file's format
};

struct AnalyzeRequest {
    PlanSettings plan;
    // The plan's tones, each finite and in a bin other than 0 (as the
    // readers of a plan check them); each must also sit on its bin centre,
    // which the call checks, so that the signal repeats every points
    // samples.
    std::vector<long double> tones;
    // The recording: the file at this path, opened once, whose rate must
    // be the plan's; or, when samples is set, one channel in memory taken
    // at the plan's rate.
    std::string recording;
    std::optional<SamplesInMemory> samples;
    int channel = 1;  // 1-based; 0 for every channel in turn (a file's)
    // Seconds dropped at the start, to let the device settle, rounded to
    // the nearest frame; none for one period.
    std::optional<double> skip_seconds;
    size_t max_rows = 100000;  // components listed, 1 and up; the levels by order count every one
    SpurSettings spurs;
};

// What ends or spoils an analysis.  The command ends with status 2 for bad
// input, 3 for a damaged recording.
enum class AnalysisFault {
    none,
    // Nothing analysed: a tone off its centre, settings out of range, the
    // plan's components that cannot be had, a recording that cannot be
    // read, is of another rate or is too short, a channel it has not.
    bad_input,
    // Analysed as far as it goes, whole periods before the damage
    // (coherent_average.h): the report holds, damage says where it ended.
    damaged_recording,
};

struct MeasuredTone {
    int index;
    int64_t bin;
    double frequency_hz;
    double level_dbfs;
    double phase_radians;
};

struct MeasuredComponent {
    PlanComponent component;
    double level_dbfs;   // NaN when it shares a tone's bin
    double level_dbc;
    bool shares_tone;
    bool at_dc;
    int64_t sharing;     // the other components in its bin
};

struct OrderLevel {
    uint32_t order;
    double level_db;     // its power over the tones' total, in dB
    int64_t bins;
};

struct ChannelReport {
    int channel;  // 1-based
    std::vector<double> average;  // the averaged period, points samples
    MeasuredSpectrum spectrum;    // its spectrum
    std::vector<MeasuredTone> tones;
    std::vector<MeasuredComponent> components;
    std::vector<OrderLevel> orders;
    NoiseFloor noise;
    SpurSearch spurs;
    double mean_tone_dbfs;
    double expected_false_alarms;  // of the spur search, on noise alone
};

struct AnalysisReport {
    AnalysisFault fault = AnalysisFault::none;
    // For bad input, what stopped the run, naming the file (or the
    // samples' name): "device.wav: channel 2 does not exist: the recording
    // has 1 channel".  Empty when the cause is one of these two, which a
    // front end words where the tones came from (a file's line, a
    // keyword): the plan's components cannot be had, or a tone is off its
    // bin centre (the first such, 0 for F1).
    std::string error;
    ComponentProblem census = ComponentProblem::none;
    std::optional<size_t> off_centre_tone;

    // The rest when nothing stopped the run.
    RecordingInfo recording;  // of samples in memory: their name, one channel, their frames
    bool in_memory = false;   // samples, not a file: no path, and the plan's rate
    int64_t periods = 0;
    int64_t skip_frames = 0;
    int64_t tail_frames = 0;
    std::string damage;  // the warning for a damaged recording, or empty
    int64_t components_left_out = 0;
    std::vector<ChannelReport> channels;
};

// The analysis the request asks for.  Reentrant: two in two threads give
// what two processes give.  The samples of a request in memory must not
// change while it runs.
AnalysisReport analyze_recorded_test(const AnalyzeRequest& request);
