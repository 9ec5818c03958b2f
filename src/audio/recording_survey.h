// The first reading of a recording, before any period is laid on it: how
// much data it holds, what its samples reach (peak, clipping, DC), and its
// energy envelope, from which signal_span.h finds where the test lies.
//
// The file is read once, from the page cache or the disk, split into
// ranges of whole blocks that threads read each with its own open of the
// file.  Every figure is kept per block and combined in the blocks' order
// (or is a maximum or a count, which no order changes), so that the survey
// is the same for any number of threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/frame_source.h"

struct ChannelSurvey {
    int channel = 0;       // 1-based
    double peak = 0;       // the largest magnitude of a sample
    int64_t clipped = 0;   // samples at or beyond the format's full scale (RecordingInfo::full_scale)
    double mean = 0;       // of every sample: the DC offset
    // Whether floats hold every sample exactly: so they do when the source
    // gives floats, and doubles that were floats once (a float recording
    // widened in memory) are found so too.
    bool exact_in_floats = true;
};

struct RecordingSurvey {
    // Why the recording cannot be analysed, naming it: its length cannot
    // be told (a stream), or a channel holds a sample that is not a finite
    // number or lies beyond 1e30.  Empty otherwise.
    std::string error;
    // The frames the data holds: all the file promised, or those before
    // the place where reading failed or the data ended early.
    int64_t frames = 0;
    // libsndfile's text when a read failed; empty when the data ended
    // early or not at all.
    std::string read_failure;
    // Whether the data ends before what the header promised, or a read failed.
    bool damaged = false;
    int64_t block_frames = 0;
    // The mean square of the channels' samples in each block of
    // block_frames frames from the start (the last one may be shorter).
    std::vector<double> block_power;
    std::vector<ChannelSurvey> channels;  // as asked
};

// Surveys the channels (1-based, each one the source has) of source in
// blocks of block_frames (at least 1) on up to threads threads (0: one a
// processor).
RecordingSurvey survey_recording(const FrameSource& source, const std::vector<int>& channels, int64_t block_frames,
                                 unsigned threads);

// 20 log10 of a magnitude: minus infinity for 0.
double magnitude_dbfs(double magnitude);
