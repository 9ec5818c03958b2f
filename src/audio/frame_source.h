// Where an analysis reads its frames: a recording through libsndfile, or
// one channel of samples in memory.
//
// Every reader of a file opens it for itself, so that threads read apart,
// each from its own place, sharing nothing but the page cache.  Frames
// come from any place, as floats when floats hold the samples exactly
// (recording.h), else as doubles: the analysis takes whichever the source
// gives and adds in doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/recording.h"

// What a stopped read names (FrameSource::stop_when), and with it every
// analysis that was stopped: a front end that was interrupted.
constexpr const char* average_stopped_text = "the average was stopped before its end";

class FrameReader;

class FrameSource {
public:
    // The file of info.path, which was opened once (Recording::open) to
    // give info; each reader opens it again.
    static FrameSource of_file(const RecordingInfo& info);
    // One channel in memory: frame i is samples[i * stride] for i from 0 to
    // frames - 1, read in place.  info names the samples in messages (its
    // path), gives their format and rate; its channels and frames are set
    // here.  The samples must not change while a reader reads them.
    static FrameSource of_samples(const double* samples, size_t frames, size_t stride, RecordingInfo info);
    static FrameSource of_samples(const float* samples, size_t frames, size_t stride, RecordingInfo info);
    // Channels in memory side by side, each its own samples of frames
    // frames (one of doubles and floats set, read at stride), read as the
    // channels of one recording: a channel and the reference recorded
    // beside it are averaged over the same periods.  Floats are given when
    // every channel holds floats.
    struct MemoryChannel {
        const double* doubles = nullptr;
        const float* floats = nullptr;
        size_t stride = 1;
    };
    static FrameSource of_channels(std::vector<MemoryChannel> channels, size_t frames, RecordingInfo info);

    const RecordingInfo& info() const { return info_; }
    // Whether readers give floats (else doubles).
    bool floats() const { return floats_; }
    bool in_memory() const { return !memory_.empty(); }

    // A reader of its own, placed at frame 0.
    FrameReader reader() const;

    // Asked by every reader before each read, from any thread: once it is
    // true, reads give nothing and name average_stopped_text, so that each
    // pass over the frames ends within a block (a front end that was
    // interrupted, Ctrl-C in Python).  The hook must be safe to call from
    // several threads at once.
    void stop_when(std::function<bool()> stop) { stop_ = std::move(stop); }
    // Whether the hook says stop: a pass asks before it sets up a piece of
    // work, whose reads would give nothing.
    bool stopped() const { return stop_ && stop_(); }

    // Reads end at frame frames, as at the end of the data, without an
    // error: the passes after the survey, which found where a damaged
    // file's data ends, read up to there and never into the damage, where
    // a decoder (FLAC's) fails rather than coming short.
    void end_at(int64_t frames) { end_ = frames; }

private:
    friend class FrameReader;
    RecordingInfo info_;
    bool floats_ = true;
    std::vector<MemoryChannel> memory_;
    std::function<bool()> stop_;
    int64_t end_ = INT64_MAX;
};

class FrameReader {
public:
    FrameReader(FrameReader&&) noexcept;
    FrameReader& operator=(FrameReader&&) noexcept;
    ~FrameReader();

    // Whether the file could be opened; error() says why not.
    bool ok() const { return error_.empty(); }
    // The reason of the last failure: the open, a seek or a read
    // (libsndfile's text).
    const std::string& error() const { return error_; }

    // Reads count frames from frame first, channels interleaved, into
    // samples (room for count x channels of the source's type), and gives
    // how many it read: fewer at the end of the data, or when a seek or a
    // read fails, which error() then names.  Reads that follow one another
    // do not seek.
    int64_t read(int64_t first, int64_t count, float* samples);
    int64_t read(int64_t first, int64_t count, double* samples);

private:
    friend class FrameSource;
    FrameReader() = default;
    template <typename Sample>
    int64_t read_any(int64_t first, int64_t count, Sample* samples);

    const FrameSource* source_ = nullptr;
    std::optional<Recording> file_;
    int64_t position_ = 0;  // of the file's next read
    std::string error_;
};
