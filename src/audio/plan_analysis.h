// A recorded test read against its plan: the one call behind
// tonebins-plan analyze and the Python module's analyze.  A request in
// (the plan's settings, its tones, the recording, what to read of it), a
// report out: where the test lies in the recording and what was left
// out, the recording's clock, its checks (peak, clipping, DC, the share
// of the tones), each tone's level and phase, every planned component's
// level, the levels by order, the noise floor, the noise apart from the
// distortion, and the spurs the plan did not predict; the device's
// response at each tone against the stimulus, when one is given; the
// field's standard figures the tones fit; and, of several realisations,
// the best linear approximation.  Errors come back in it as values, never
// printed.  How the recording is read is test_average.h's.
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
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/best_linear_approximation.h"
#include "audio/bin_levels.h"
#include "audio/noise_estimate.h"
#include "audio/noise_floor.h"
#include "audio/order_levels.h"
#include "audio/standard_figures.h"
#include "audio/tone_response.h"
#include "audio/recording.h"
#include "audio/test_average.h"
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
    double rate = 0;               // Hz, their nominal rate; 0 for the plan's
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

// Whether the analysis follows the recording's clock (resampling the
// recording onto the plan's when the leak of the difference would show)
// or takes the recording as recorded, at its nominal rate.
enum class ClockMode { follow, as_recorded };

struct AnalyzeRequest {
    PlanSettings plan;
    // The plan's tones, each finite and in a bin other than 0 (as the
    // readers of a plan check them); each must also sit on its bin centre,
    // which the call checks, so that the signal repeats every points
    // samples.
    std::vector<long double> tones;
    // The recording: the file at this path; or, when samples is set, one
    // channel in memory.  At another rate than the plan's it is resampled
    // to the plan's, with a note.
    std::string recording;
    std::optional<SamplesInMemory> samples;
    int channel = 1;  // 1-based; 0 for every channel in turn (a file's)
    // Seconds of the recording before which nothing is analysed, to let
    // the device settle: a lower bound, the test found may start later;
    // rounded to the nearest frame; none for one period.
    std::optional<double> skip_seconds;
    std::optional<double> end_seconds;   // nothing after this is analysed
    std::optional<int64_t> max_periods;  // at most this many periods laid from the test's start, 2 and up
    ClockMode clock = ClockMode::follow;
    unsigned threads = 0;  // 0: one a processor (the commands pass TONEBINS_THREADS)
    // Asked while the periods are averaged, the long part of the work
    // (TestSettings::stop): true ends the call with bad input and the
    // error average_stopped_text.  Empty: never stopped.
    std::function<bool()> stop;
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
    // read or is too short, a channel it has not.
    bad_input,
    // Analysed as far as it goes, whole periods before the damage
    // (test_average.h): the report holds, damage says where it ended.
    damaged_recording,
    // Nothing analysed: the recording is no test of the plan that can be
    // analysed (test_average.h's refusals: no signal, not the plan's,
    // too short, a clock out of reach or wandering, no two periods that
    // agree); error says why.
    refused,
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

// What a channel's samples reach, over the whole recording.
struct ChannelChecks {
    double peak_dbfs = 0;
    int64_t clipped_samples = 0;  // at the format's full scale (RecordingInfo::full_scale)
    double dc_dbfs = 0;           // the mean of every sample
    // The share of the average's power, DC aside (bins 1 .. N/2), in the
    // tones' bins.
    double tone_power_share = 0;
};

struct ChannelReport {
    int channel;  // 1-based
    int64_t periods = 0;          // averaged
    std::vector<double> average;  // the averaged period, points samples
    MeasuredSpectrum spectrum;    // its spectrum
    // The noise left in the average at each bin 0 .. N/2: the variance of
    // the periods' spectra over the periods, divided by their number, in
    // the sine-peak power convention of bin_levels.h.
    std::vector<double> noise_power;
    ChannelChecks checks;
    std::vector<MeasuredTone> tones;
    std::vector<MeasuredComponent> components;
    std::vector<OrderLevel> orders;
    OrderSharing sharing;
    NoiseFloor noise;             // of the averaged spectrum's free bins
    NoiseEstimate noise_left;     // from the periods' spread (noise_estimate.h)
    ResidualEstimate residual;
    double snr_db = 0;            // the tones' power over noise_left's band
    SpurSearch spurs;
    // Per spur, when the plan is not folded: the lowest-order planned
    // component that folds back from beyond the Nyquist frequency into
    // its bin, if any.
    std::vector<std::optional<PlanComponent>> aliased_from;
    double mean_tone_dbfs;
    double expected_false_alarms;  // of the spur search, on noise alone
    // Against the stimulus, when one was given (none for the reference
    // channel itself).
    std::optional<DeviceResponse> response;
    std::vector<StandardFigure> figures;
    // Of several realisations.
    std::optional<BestLinearApproximation> approximation;
};

// Where the test lies in the recording.
struct TestReport {
    double start_s = 0, end_s = 0;  // of the first averaged period, the end of the last
    int64_t periods = 0;
    std::vector<DroppedPart> dropped;
};

struct ClockReport {
    // The recording's clock against the plan's, in ppm of its nominal
    // rate (positive: the recording's runs fast), with its standard error.
    double ratio_ppm = 0, ratio_error_ppm = 0;
    bool corrected = false;  // resampled onto the plan's clock with it
    double recording_rate_hz = 0;  // nominal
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
    int64_t skip_frames = 0;  // before the first averaged period
    int64_t tail_frames = 0;  // after the last
    TestReport test;
    ClockReport clock;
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
    int64_t clipped_samples = 0;  // of every channel analysed
    // What the run went on with but the user should hear, each naming the
    // recording: a rate resampled, spurs that fold back from beyond the
    // Nyquist frequency.
    std::vector<std::string> notes;
    std::vector<ChannelReport> channels;
};

// The analysis the request asks for.  Reentrant: two in two threads give
// what two processes give.  The samples of a request in memory must not
// change while it runs.
AnalysisReport analyze_recorded_test(const AnalyzeRequest& request);
