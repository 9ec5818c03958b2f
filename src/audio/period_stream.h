// The plan's periods read out of the channels of a recording, all of them
// in one reading: directly when the recording runs on the plan's clock,
// else resampled onto it.
//
// The grid says where the plan's samples fall in the recording: plan
// sample m at the recording's time origin + m ratio, in its frames.
// Period p is plan samples p N to (p + 1) N - 1.  On a grid of ratio 1
// with a whole origin the periods are the recording's own frames; on any
// other, libsoxr resamples them (its very high quality, 28 bits, without
// roll-off, which leaves a tone anywhere up to 0.99 of the Nyquist
// frequency with the steep filter, or up to 0.9 without, within 10^-8 dB
// and 10^-14 radian of itself, measured; and
// its high-precision clock, without which an irrational ratio drifts by
// 10^-5 radian over a second).  libsoxr's output sample j of a stream
// begun at the recording's frame i0 lies at i0 + j ratio exactly, its
// filter's delay taken out; the first few hundred outputs are spoilt by
// the start, so a stream begins resampler_margin frames early and its
// first outputs are dropped.  A stream started at period p begins at a
// whole frame, so its periods lie on the grid delayed by a fraction of a
// sample, delay(): the same for every period of the stream, and taken out
// of their spectra by the caller (X_k times e^(2 pi i k delay / N)).
// Nothing here depends on the thread that reads: a stream started at the
// same period reads the same samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/frame_source.h"

struct PeriodGrid {
    long double origin = 0;  // the recording's time of the plan's sample 0, in its frames
    long double ratio = 1;   // the recording's frames a plan sample
    // The steep filter, flat to 0.99 of the Nyquist frequency; without it
    // the filter is flat (to 10^-8 dB) to 0.9 of it only, and a third
    // cheaper.
    bool steep = true;
    bool direct() const;
};

// The recording's frames the resampler needs before a stream's first
// period and after its last: none for a direct grid.
int64_t resampler_margin(const PeriodGrid& grid);

// How far the resampler's filter reaches, in the recording's frames: a
// period nearer than this to the signal's start or end holds its edge,
// spread by the filter.  None for a direct grid.
int64_t resampler_reach(const PeriodGrid& grid);

class PeriodStream {
public:
    // Periods of points samples of the source's channels (1-based) on grid.
    PeriodStream(const FrameSource& source, const std::vector<int>& channels, size_t points, const PeriodGrid& grid);
    ~PeriodStream();
    PeriodStream(const PeriodStream&) = delete;
    PeriodStream& operator=(const PeriodStream&) = delete;

    // Places the stream so that the next period read is period first
    // (from 0); false, with error(), when the file cannot be read there.
    bool start(int64_t first);
    // Reads the next period of each channel into out[c] (points samples
    // each); false, with error(), when a read fails or the data ends
    // before the period does.
    bool next(double* const* out);
    // The delay of the periods read since start(), in plan samples, from
    // 0 to 1; 0 for a direct grid.
    double delay() const { return delay_; }
    const std::string& error() const { return error_; }

private:
    template <typename Sample>
    bool fill();  // reads the next block of the channels into the input
    template <typename Sample>
    bool next_typed(double* const* out);

    const FrameSource& source_;
    FrameReader reader_;
    std::vector<int> channels_;
    size_t points_;
    PeriodGrid grid_;
    void* resampler_ = nullptr;  // soxr_t
    int64_t position_ = 0;       // the recording's frame of the next block read
    std::vector<float> block_floats_;
    std::vector<double> block_doubles_;
    // The channels' frames, interleaved, not yet consumed (input_used_ of
    // them are).
    std::vector<float> input_floats_;
    std::vector<double> input_doubles_;
    std::vector<double> output_;  // a stretch of the resampler's output, interleaved
    size_t input_used_ = 0;
    bool input_ended_ = false;
    int64_t discard_ = 0;  // outputs still to drop
    double delay_ = 0;
    std::string error_;
};
