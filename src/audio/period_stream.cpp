#include "audio/period_stream.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

namespace {

// Frames read at a time.
constexpr int64_t block_frames = 8192;

// The resampler's start spoils its first 700 or so outputs (measured at
// ratios from 0.9 to 2 with this quality: by then they are within the
// resampler's own error, 4 10^-10 of full scale); 1024 are dropped, in the
// recording's frames, scaled by the ratio when it decimates.
constexpr long double margin_frames = 1024;

// The filter's response to an edge falls to the resampler's own error
// within the same 700 or so outputs.
constexpr long double reach_frames = 1024;

// The resampler's output taken at a time, before it is spread over the
// channels' periods.
constexpr size_t output_frames = 2048;

}  // namespace

bool PeriodGrid::direct() const { return ratio == 1 && origin == std::floor(origin); }

int64_t resampler_margin(const PeriodGrid& grid) {
    if (grid.direct()) return 0;
    return static_cast<int64_t>(std::ceil(margin_frames * std::max<long double>(1, grid.ratio)));
}

int64_t resampler_reach(const PeriodGrid& grid) {
    if (grid.direct()) return 0;
    return static_cast<int64_t>(std::ceil(reach_frames * std::max<long double>(1, grid.ratio)));
}

PeriodStream::PeriodStream(const FrameSource& source, const std::vector<int>& channels, size_t points,
                           const PeriodGrid& grid)
    : source_(source), reader_(source.reader()), channels_(channels), points_(points), grid_(grid) {
    if (!reader_.ok()) error_ = reader_.error();
    const size_t width = static_cast<size_t>(source.info().channels);
    if (source.floats())
        block_floats_.resize(static_cast<size_t>(block_frames) * width);
    else
        block_doubles_.resize(static_cast<size_t>(block_frames) * width);
    if (grid.direct()) return;
    const soxr_io_spec_t io = soxr_io_spec(source.floats() ? SOXR_FLOAT32_I : SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality =
        soxr_quality_spec(SOXR_VHQ | (grid.steep ? SOXR_STEEP_FILTER : 0), SOXR_HI_PREC_CLOCK | SOXR_ROLLOFF_NONE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failure = nullptr;
    output_.resize(output_frames * channels.size());
    resampler_ = soxr_create(static_cast<double>(grid.ratio), 1.0, static_cast<unsigned>(channels.size()), &failure,
                             &io, &quality, &runtime);
    if (resampler_ == nullptr || failure != nullptr) {
        if (resampler_ != nullptr) soxr_delete(static_cast<soxr_t>(resampler_));
        throw std::bad_alloc();
    }
}

PeriodStream::~PeriodStream() {
    if (resampler_ != nullptr) soxr_delete(static_cast<soxr_t>(resampler_));
}

bool PeriodStream::start(int64_t first) {
    if (!error_.empty()) return false;
    input_floats_.clear();
    input_doubles_.clear();
    input_used_ = 0;
    input_ended_ = false;
    const long double n = static_cast<long double>(points_);
    const long double at = grid_.origin + static_cast<long double>(first) * n * grid_.ratio;
    if (grid_.direct()) {
        position_ = static_cast<int64_t>(at);
        discard_ = 0;
        delay_ = 0;
        return true;
    }
    soxr_clear(static_cast<soxr_t>(resampler_));
    position_ = static_cast<int64_t>(std::floor(at)) - resampler_margin(grid_);
    if (position_ < 0) {
        error_ = source_.info().path + ": no room for the resampler before the first period";
        return false;
    }
    // Output j lies at position_ + j ratio; the period's first sample, at,
    // is output u = (at - position_) / ratio, of which the whole part is
    // dropped and the fraction is the delay.
    const long double u = (at - static_cast<long double>(position_)) / grid_.ratio;
    discard_ = static_cast<int64_t>(std::floor(u));
    delay_ = static_cast<double>(u - std::floor(u));
    return true;
}

template <typename Sample>
bool PeriodStream::fill() {
    std::vector<Sample>& block = [&]() -> std::vector<Sample>& {
        if constexpr (std::is_same_v<Sample, float>) return block_floats_;
        else return block_doubles_;
    }();
    std::vector<Sample>& input = [&]() -> std::vector<Sample>& {
        if constexpr (std::is_same_v<Sample, float>) return input_floats_;
        else return input_doubles_;
    }();
    const size_t width = static_cast<size_t>(source_.info().channels);
    const size_t count = channels_.size();
    const int64_t got = reader_.read(position_, block_frames, block.data());
    if (got < block_frames && !reader_.error().empty()) {
        error_ = source_.info().path + ": " + reader_.error();
        return false;
    }
    input.resize(static_cast<size_t>(got) * count);
    for (size_t c = 0; c < count; ++c) {
        const Sample* in = block.data() + static_cast<size_t>(channels_[c] - 1);
        for (int64_t i = 0; i < got; ++i) input[static_cast<size_t>(i) * count + c] = in[static_cast<size_t>(i) * width];
    }
    input_used_ = 0;
    position_ += got;
    if (got == 0) input_ended_ = true;
    return true;
}

template <typename Sample>
bool PeriodStream::next_typed(double* const* out) {
    std::vector<Sample>& input = [&]() -> std::vector<Sample>& {
        if constexpr (std::is_same_v<Sample, float>) return input_floats_;
        else return input_doubles_;
    }();
    const size_t count = channels_.size();
    size_t done = 0;
    if (grid_.direct()) {
        while (done < points_) {
            if (input_used_ * count == input.size()) {
                if (!fill<Sample>()) return false;
                if (input.empty()) {
                    error_ = source_.info().path + ": the data ended inside a period";
                    return false;
                }
            }
            const size_t take = std::min(points_ - done, input.size() / count - input_used_);
            for (size_t c = 0; c < count; ++c) {
                const Sample* in = input.data() + input_used_ * count + c;
                double* to = out[c] + done;
                for (size_t i = 0; i < take; ++i) to[i] = static_cast<double>(in[i * count]);
            }
            input_used_ += take;
            done += take;
        }
        return true;
    }
    soxr_t resampler = static_cast<soxr_t>(resampler_);
    while (done < points_) {
        if (input_used_ * count == input.size() && !input_ended_) {
            if (!fill<Sample>()) return false;
        }
        const size_t available = input.size() / count - input_used_;
        const size_t room = discard_ > 0 ? static_cast<size_t>(std::min<int64_t>(discard_, output_frames))
                                         : std::min(output_frames, points_ - done);
        size_t used = 0, made = 0;
        const soxr_error_t failure =
            input_ended_ ? soxr_process(resampler, nullptr, 0, nullptr, output_.data(), room, &made)
                         : soxr_process(resampler, input.data() + input_used_ * count, available, &used,
                                        output_.data(), room, &made);
        if (failure != nullptr) {
            error_ = source_.info().path + ": resampling failed: " + failure;
            return false;
        }
        input_used_ += used;
        if (discard_ > 0) {
            discard_ -= static_cast<int64_t>(made);
        } else {
            for (size_t c = 0; c < count; ++c) {
                double* to = out[c] + done;
                for (size_t i = 0; i < made; ++i) to[i] = output_[i * count + c];
            }
            done += made;
        }
        if (input_ended_ && made == 0) {
            error_ = source_.info().path + ": the data ended inside a period";
            return false;
        }
    }
    return true;
}

bool PeriodStream::next(double* const* out) {
    if (!error_.empty()) return false;
    return source_.floats() ? next_typed<float>(out) : next_typed<double>(out);
}
