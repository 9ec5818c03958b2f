// Where the signal lies in a recording, from its energy envelope: the
// silence (or the noise) before it, the playback's latency, and after it.
//
// The envelope is the mean square of each block (recording_survey.h).  The
// test's own level is the median of the blocks within 30 dB of the
// loudest; the signal is taken to run from the first block within
// span_depth_db of that level to the end of the last one, and then found
// to the sample in the blocks at either edge: from the first sample whose
// magnitude passes span_depth_db below the test's RMS (or six times the
// quiet blocks' RMS, where the noise stands higher) to one past the last.
// A periodic test's level is steady from period to period, though not
// always from block to block (two tones close together beat, down to
// silence at every null): only the first and the last block above the
// threshold matter, so a null inside the test changes nothing, and one at
// its start only begins the test a little later, which an analysis of
// whole periods never minds.  What the envelope cannot tell (a fade, the
// device settling, a stretch of another signal) is left to the periods'
// agreement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/frame_source.h"
#include "audio/recording_survey.h"

// The threshold below the test's level, in dB.
constexpr double span_depth_db = 30;

struct SignalSpan {
    bool silent = false;  // every sample is 0
    int64_t begin = 0;    // the first frame of the signal
    int64_t end = 0;      // one past its last
    std::string error;    // a read of the edges that failed
};

// The span of the channels (1-based) of source that survey surveyed.
SignalSpan find_signal_span(const FrameSource& source, const std::vector<int>& channels,
                            const RecordingSurvey& survey);
