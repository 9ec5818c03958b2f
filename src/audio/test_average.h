// The streaming reading of a recorded test: where the test lies in the
// recording, the recording's clock against the plan's, which periods
// agree, and the mean and the spread of the agreeing periods' spectra.
//
// The recording is trusted for nothing but its frames.  The passes over
// it, each from the page cache after the first:
//
// 1. the survey (recording_survey.h), every frame once: the data's
//    length, peak, clipping and DC, and the energy envelope, which gives
//    the silence before and after the signal (signal_span.h);
// 2. the clock (clock_estimate.h): a dozen windows, read where they lie;
//    and whether the recording holds the plan's tones at all;
// 3. a reference of up to reference_periods periods spread over the test,
//    resampled onto the plan's clock when it must be, against which each
//    period is judged as it streams by (period_agreement.h);
// 4. the average: every period of the test once, resampled when it must
//    be, one FFT each, its figures kept and, when it agrees, its spectrum
//    added to the running mean and spread (spectrum_moments.h).
//
// Two passes over every frame, the rest sparse: the periods must be
// judged before they are added, because a period once added cannot be
// taken out again to the bit, and the reference that judges them must see
// the whole test (its median is what the periods agree on).  Should the
// average show that the clock was followed short of what its leak would
// need (its tones' phases still advance), or was left when it should have
// been followed, the last two passes are made once more on the better
// clock.
//
// The periods are shared among threads in blocks of whole periods, each
// thread reading with its own open of the file and its own resampler,
// each block's sums combined in the blocks' order: the result is the same
// to the bit for any number of threads.  Memory is a few times 8 N a
// channel a thread, whatever the recording's length.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/frame_source.h"
#include "audio/recording_survey.h"
#include "core/planner/plan_limits.h"

// The FFT lengths of a plan (plan_limits.h).
constexpr size_t average_points_min = points_min;
constexpr size_t average_points_max = points_max;
// The most frames a skip may drop (TestSettings::skip_seconds, rounded to
// frames): 2^56, some 47 000 years at 48 kHz, beyond any recording, yet far
// enough inside int64_t that the skip and a period after it, at most 256
// times 2^24 frames, cannot overflow.
constexpr int64_t skip_frames_max = int64_t{1} << 56;

struct TestSettings {
    size_t points = 0;          // N
    double plan_rate = 0;       // Hz
    double recording_rate = 0;  // Hz, nominal; 0 for the recording's own (samples in memory give theirs here)
    std::vector<int64_t> tones;     // the tones' bins at N, each from 1 to N / 2 - 1
    std::vector<int64_t> occupied;  // the bins of every planned component (occupied_bins.h), the tones' too
    size_t guard = 0;
    int channel = 1;            // 1-based; 0 for every channel
    // A lower bound on where the test starts, in seconds of the
    // recording; none for one period of the plan.
    std::optional<double> skip_seconds;
    std::optional<double> end_seconds;     // nothing after this is read
    std::optional<int64_t> max_periods;    // at most this many periods are laid, from the test's start: 2 and up
    bool follow_clock = true;   // false: the recording's own clock, at its nominal rate
    unsigned threads = 0;       // 0: one a processor
    // The source's stop hook (FrameSource::stop_when) is asked after each
    // pass too: once it is true the average ends with the error
    // average_stopped_text.
};

struct DroppedPart {
    double start_s = 0, end_s = 0;  // of the recording
    std::string reason;
};

struct ChannelAverage {
    int channel = 0;  // 1-based
    std::vector<double> average;                 // the averaged period, N samples
    std::vector<std::complex<double>> spectrum;  // its X_0 .. X_{N/2}, unscaled
    // The noise left in the average at each bin 0 .. N/2: the variance of
    // the periods' X_k over the periods, divided by their number, in the
    // sine-peak power convention of bin_levels.h.
    std::vector<double> noise_power;
    ChannelSurvey checks;
};

struct TestAverage {
    // Bad input, naming the recording: nothing analysed (status 2).
    std::string error;
    // The recording is not a test of the plan that can be analysed (no
    // signal, another signal, too short, a clock beyond reach or that
    // wanders, no two periods that agree): why, naming it (status 3).
    std::string refusal;

    RecordingInfo recording;
    int64_t frames_read = 0;  // the data the recording holds
    // The test: the first averaged period's start and the last one's end
    // in seconds of the recording, how many were averaged, and everything
    // else of the recording, left out with its reason.
    double start_s = 0, end_s = 0;
    int64_t periods = 0;
    std::vector<DroppedPart> dropped;
    int64_t skip_frames = 0;  // before the first averaged period
    int64_t tail_frames = 0;  // after the last
    // The clock: the recording's against the plan's, in ppm of its nominal
    // rate, with the estimate's standard error; whether the recording was
    // resampled onto the plan's clock with it.
    double ratio_ppm = 0, ratio_error_ppm = 0;
    bool corrected = false;
    double recording_rate = 0;  // the recording's nominal rate, Hz
    std::vector<ChannelAverage> channels;
    std::vector<std::string> notes;
    // The warning of a damaged recording, or empty.
    std::string damage;
};

TestAverage average_test(const FrameSource& source, const TestSettings& settings);
