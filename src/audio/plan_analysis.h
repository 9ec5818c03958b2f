// A recorded test read against its plan: the one call behind
// tonebins-plan analyze and the Python module's analyze.  A request in
// (the plan's settings, its tones, the recording, what to read of it), a
// report out: each tone's level and phase, the planned components' levels,
// the levels by order with what each holds, the noise floor and the spurs
// the plan did not predict; the device's response at each tone against
// the stimulus, when one is given; the field's standard figures the tones
// fit; and, of several realisations, the best linear approximation.
// Errors come back in it as values, never printed.
//
// Levels are in dBFS in the sine-peak convention (a sine of peak amplitude
// A, full scale 1.0, reads 20 log10 A); dBc is relative to the mean power
// of the tones.  A component in a tone's bin has no level of its own (the
// tone dominates it); several components in one bin share its level, the
// sum of what they made.  Each order's total is the power of the bins
// whose lowest component has that order, tones' bins aside, over the
// total power of the tones (order_levels.h says what else it holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/best_linear_approximation.h"
#include "audio/bin_levels.h"
#include "audio/noise_floor.h"
#include "audio/order_levels.h"
#include "audio/standard_figures.h"
#include "audio/tone_response.h"
#include "audio/recording.h"
#include "audio/unexpected_spurs.h"
#include "core/planner/bin_orders.h"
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

// The stimulus of a recording, to measure the device's response against:
// the sound file that signal wrote (one period of it is read:
// stimulus_period.h), or its samples in memory (a whole number of
// periods).  Neither: no stimulus.
struct StimulusSource {
    std::string path;
    std::optional<SamplesInMemory> samples;
    bool given() const { return !path.empty() || samples.has_value(); }
};

// One more recording of the same plan: another realisation of its random
// phases, the same amplitudes, with its own stimulus (or, in a file, the
// request's reference channel; in memory, reference).
struct Realization {
    std::string recording;
    std::optional<SamplesInMemory> samples;
    StimulusSource stimulus;
    std::optional<SamplesInMemory> reference;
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
    // The components listed: the strongest max_rows (0 for none), the
    // strongest first, ties by frequency; none given, every one in order
    // of frequency, up to rows_max.  The levels by order and the figures
    // count every one.
    std::optional<size_t> max_rows;
    SpurSettings spurs;
    // The response at each tone against the stimulus: a signal file, or
    // the stimulus recorded on another channel of the recording (1-based;
    // 0 none), the loop-back of a two-channel analyzer, which cancels the
    // clocks and the converters' own response.  Samples in memory give
    // theirs as reference.  At most one of the two.
    StimulusSource stimulus;
    int reference_channel = 0;
    std::optional<SamplesInMemory> reference;
    // Further realisations (best_linear_approximation.h): this request's
    // recording is the first; each must hold the plan and as many whole
    // periods as the first, and each its stimulus, of the same kind as the
    // first's.
    std::vector<Realization> realizations;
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

struct ChannelReport {
    int channel;  // 1-based
    std::vector<double> average;  // the averaged period, points samples
    MeasuredSpectrum spectrum;    // its spectrum
    std::vector<MeasuredTone> tones;
    std::vector<MeasuredComponent> components;
    std::vector<OrderLevel> orders;
    OrderSharing sharing;
    NoiseFloor noise;
    // The noise left in the average at bins 0 .. N/2, in the spectrum's
    // power convention: the variance of the period spectra over the
    // number of periods; empty when fewer than two periods were averaged.
    std::vector<double> noise_power;
    // Its median over the free bins (those of the noise floor): where it
    // lies well under the floor, the free bins hold distortion beyond
    // the plan rather than noise.  NaN when either is not known.
    double periods_noise_floor_dbfs = 0;
    SpurSearch spurs;
    double mean_tone_dbfs;
    double expected_false_alarms;  // of the spur search, on noise alone
    // Against the stimulus, when one was given (none for the reference
    // channel itself).
    std::optional<DeviceResponse> response;
    std::vector<StandardFigure> figures;
    // Of several realisations.
    std::optional<BestLinearApproximation> approximation;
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
    bool strongest_first = false;  // the components are the strongest max_rows
    // What the response is against: "signal.wav", "channel 2", or empty.
    std::string response_against;
    // The recordings of the realisations, the first included, when several.
    std::vector<std::string> realizations;
    // What lands in each bin of the plan (bin_orders.h), whether its
    // components are listed or not: what the chart marks.
    BinOrders planned;
    std::vector<ChannelReport> channels;
};

// The analysis the request asks for.  Reentrant: two in two threads give
// what two processes give.  The samples of a request in memory must not
// change while it runs.
AnalysisReport analyze_recorded_test(const AnalyzeRequest& request);
