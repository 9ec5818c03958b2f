/*
 * Serves interleaved frames by position, from a recording on disk or from arrays in memory, behind
 * one read call. A source describes the data and hands out readers; a reader of a file holds its
 * own open recording and position, while readers of memory copy straight from the caller's arrays.
 * Both paths first pass the same checks of range, end and stop hook.
 */
#include "audio/frame_source.h"

#include <algorithm>

FrameSource FrameSource::of_file(const RecordingInfo& info) {
    FrameSource source;
    source.info_ = info;
    source.floats_ = info.exact_in_floats;
    return source;
}

FrameSource FrameSource::of_channels(std::vector<MemoryChannel> channels, size_t frames, RecordingInfo info) {
    FrameSource source;
    source.info_ = std::move(info);
    source.info_.channels = static_cast<int>(channels.size());
    source.info_.frames = static_cast<int64_t>(frames);
    source.info_.frames_promised = source.info_.frames;
    source.floats_ = true;
    // One channel of doubles turns the whole source to doubles, since the channels share one
    // output buffer. A stride of 0 is taken as 1.
    for (MemoryChannel& channel : channels) {
        channel.stride = std::max<size_t>(channel.stride, 1);
        source.floats_ = source.floats_ && channel.doubles == nullptr;
    }
    source.memory_ = std::move(channels);
    return source;
}

FrameSource FrameSource::of_samples(const double* samples, size_t frames, size_t stride, RecordingInfo info) {
    return of_channels({{samples, nullptr, stride}}, frames, std::move(info));
}

FrameSource FrameSource::of_samples(const float* samples, size_t frames, size_t stride, RecordingInfo info) {
    return of_channels({{nullptr, samples, stride}}, frames, std::move(info));
}

FrameReader FrameSource::reader() const {
    FrameReader reader;
    // The reader keeps a pointer, not a copy: the source must outlive it and stay at the same
    // address.
    reader.source_ = this;
    if (!in_memory()) {
        reader.file_ = Recording::open(info_.path);
        if (!reader.file_->ok()) reader.error_ = reader.file_->error();
    }
    return reader;
}

FrameReader::FrameReader(FrameReader&&) noexcept = default;
FrameReader& FrameReader::operator=(FrameReader&&) noexcept = default;
FrameReader::~FrameReader() = default;

template <typename Sample>
int64_t FrameReader::read_any(int64_t first, int64_t count, Sample* samples) {
    const FrameSource& source = *source_;
    if (count <= 0 || first < 0 || first >= source.end_) return 0;
    // Cannot overflow, as first is already known to lie from 0 to below end_; first + count could.
    count = std::min(count, source.end_ - first);
    if (source.stopped()) {
        error_ = average_stopped_text;
        return 0;
    }
    if (source.in_memory()) {
        // With 1000 frames held, 256 asked from 900 give 100; from 1200 the difference is -200,
        // raised to 0.
        const int64_t got = std::max<int64_t>(0, std::min(count, source.info_.frames - first));
        const size_t from = static_cast<size_t>(first);
        const size_t width = source.memory_.size();
        for (size_t c = 0; c < width; ++c) {
            const FrameSource::MemoryChannel& channel = source.memory_[c];
            const size_t stride = channel.stride;
            // Channel c fills every width-th slot from c: of two channels, frame 3 of the second
            // lands in samples[7].
            Sample* out = samples + c;
            if (channel.doubles != nullptr) {
                const double* in = channel.doubles + from * stride;
                for (int64_t i = 0; i < got; ++i)
                    out[static_cast<size_t>(i) * width] = static_cast<Sample>(in[static_cast<size_t>(i) * stride]);
            } else {
                const float* in = channel.floats + from * stride;
                for (int64_t i = 0; i < got; ++i)
                    out[static_cast<size_t>(i) * width] = static_cast<Sample>(in[static_cast<size_t>(i) * stride]);
            }
        }
        return got;
    }
    if (!file_ || !file_->ok()) return 0;
    if (first != position_) {
        if (!file_->seek(first)) {
            error_ = file_->read_error();
            return 0;
        }
        position_ = first;
    }
    const int64_t got = file_->read(samples, count);
    position_ += got;
    // A short read without an error text is the plain end of the data, and leaves error_ as it
    // was.
    if (got < count && !file_->read_error().empty()) error_ = file_->read_error();
    return got;
}

int64_t FrameReader::read(int64_t first, int64_t count, float* samples) { return read_any(first, count, samples); }
int64_t FrameReader::read(int64_t first, int64_t count, double* samples) { return read_any(first, count, samples); }
