#include "audio/sound_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "audio/portable_math.h"
#include "platform/files.h"

namespace {

// SplitMix64: a 64-bit state advanced by a fixed odd constant, each state
// mixed by two multiply-xorshift rounds.
class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), in steps of 2^-53.
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }

private:
    uint64_t state_;
};

int bits_of(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::pcm16:
            return 16;
        case SampleEncoding::pcm24:
            return 24;
        case SampleEncoding::float32:
            break;
    }
    return 32;
}

int format_of(const SoundRequest& request) {
    int container = SF_FORMAT_WAV;
    if (request.container == SoundContainer::flac) container = SF_FORMAT_FLAC;
    if (request.container == SoundContainer::aiff) container = SF_FORMAT_AIFF;
    int encoding = SF_FORMAT_PCM_24;
    if (request.encoding == SampleEncoding::pcm16) encoding = SF_FORMAT_PCM_16;
    if (request.encoding == SampleEncoding::float32) encoding = SF_FORMAT_FLOAT;
    return container | encoding;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The gain of the fades at frame i of total.
double fade_at(uint64_t i, uint64_t total, uint64_t fade) {
    const uint64_t from_end = std::min(i, total - 1 - i);
    if (from_end >= fade) return 1.0;
    return 0.5 - 0.5 * sin_cos(pi * static_cast<double>(from_end) / static_cast<double>(fade)).cos;
}

// One frame after another, as libsndfile takes them.
class SampleSource {
public:
    SampleSource(const std::vector<double>& period, const SoundRequest& request)
        : period_(period), request_(request),
          full_scale_(std::ldexp(1.0, bits_of(request.encoding) - 1)), dither_(request.seed),
          total_(request.periods * period.size()) {}

    uint64_t total() const { return total_; }

    double value(uint64_t frame) const {
        double v = period_[frame % period_.size()];
        if (request_.fade_samples > 0) v *= fade_at(frame, total_, request_.fade_samples);
        return v;
    }

    // The code of one sample of value v, dithered if asked.
    int32_t code(double v) {
        double scaled = v * full_scale_;
        if (request_.dither) {
            const double first = dither_.unit() - 0.5;
            const double second = dither_.unit() - 0.5;
            scaled += first + second;
        }
        const double rounded = std::floor(scaled + 0.5);
        const double clamped = std::clamp(rounded, -full_scale_, full_scale_ - 1);
        // In the top bits of an int, where libsndfile takes integer samples.
        return static_cast<int32_t>(clamped) * (int32_t{1} << (32 - bits_of(request_.encoding)));
    }

private:
    const std::vector<double>& period_;
    const SoundRequest& request_;
    double full_scale_;
    SplitMix64 dither_;
    uint64_t total_;
};

bool write_frames(SNDFILE* file, SampleSource& source, const SoundRequest& request) {
    constexpr uint64_t block = 4096;
    const auto channels = static_cast<size_t>(request.channels);
    std::vector<int32_t> codes(block * channels);
    std::vector<float> floats(block * channels);
    const bool as_float = request.encoding == SampleEncoding::float32;
    for (uint64_t start = 0; start < source.total(); start += block) {
        const uint64_t frames = std::min(block, source.total() - start);
        for (uint64_t f = 0; f < frames; ++f) {
            const double v = source.value(start + f);
            for (size_t c = 0; c < channels; ++c) {
                if (as_float)
                    floats[f * channels + c] = static_cast<float>(v);
                else
                    codes[f * channels + c] = source.code(v);
            }
        }
        const auto count = static_cast<sf_count_t>(frames);
        const sf_count_t written = as_float ? sf_writef_float(file, floats.data(), count)
                                            : sf_writef_int(file, codes.data(), count);
        if (written != count) return false;
    }
    return true;
}

}  // namespace

std::optional<SoundContainer> container_of(const std::string& name) {
    const size_t dot = ending_position(name);
    if (dot == std::string::npos) return std::nullopt;
    const std::string ending = lower(name.substr(dot));
    if (ending == ".wav") return SoundContainer::wav;
    if (ending == ".flac") return SoundContainer::flac;
    if (ending == ".aif" || ending == ".aiff") return SoundContainer::aiff;
    return std::nullopt;
}

std::string check_sound_request(const SoundRequest& request, size_t period_samples) {
    if (request.container == SoundContainer::flac && request.encoding == SampleEncoding::float32)
        return "FLAC holds 16- or 24-bit samples, not 32-bit float";
    if (!(request.rate >= 1 && request.rate <= 2147483647 && request.rate == std::floor(request.rate)))
        return "a sound file's rate is a whole number of Hz from 1 to 2147483647";
    if (request.channels != 1 && request.channels != 2) return "a signal has 1 or 2 channels";
    if (request.periods == 0) return "the length holds no whole period";
    if (request.periods > std::numeric_limits<uint64_t>::max() / period_samples / 8)
        return "too long";
    const uint64_t frames = request.periods * period_samples;
    const uint64_t bytes = frames * static_cast<uint64_t>(request.channels) *
                           static_cast<uint64_t>(bits_of(request.encoding) / 8);
    if (request.container != SoundContainer::flac && bytes > (uint64_t{1} << 32) - 4096)
        return "too long for a WAV or AIFF file, which holds at most 4 GiB of samples";
    if (request.container == SoundContainer::flac && frames >= (uint64_t{1} << 36))
        return "too long for a FLAC file, which counts at most 2^36 - 1 frames";
    if (request.fade_samples > frames / 2) return "the fades of both ends are longer than the file";
    return "";
}

bool write_sound_file(const std::string& name, const std::vector<double>& period,
                      const SoundRequest& request, std::string& error) {
    ReplacementFile output;
    std::string cause;
    if (!output.create(name, cause)) {
        error = "cannot write: " + cause;
        return false;
    }
    if (!write_sound_file(output, period, request, error)) return false;
    if (!output.commit(cause)) {
        error = "cannot write: " + cause;
        return false;
    }
    return true;
}

bool write_sound_file(ReplacementFile& output, const std::vector<double>& period,
                      const SoundRequest& request, std::string& error) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(request.rate));
    info.channels = request.channels;
    info.format = format_of(request);
    if (!sf_format_check(&info)) {
        error = "cannot write: libsndfile takes no such format";
        output.discard();
        return false;
    }
    SNDFILE* file = sf_open_fd(output.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        error = std::string("cannot write: ") + sf_strerror(nullptr);
        output.discard();
        return false;
    }
    // The PEAK chunk of float files holds the time of writing.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    SampleSource source(period, request);
    const bool written = write_frames(file, source, request);
    const std::string write_error = written ? "" : sf_strerror(file);
    const int closed = sf_close(file);
    if (!written || closed != 0) {
        error = "cannot write: " + (written ? std::string(sf_error_number(closed)) : write_error);
        output.discard();
        return false;
    }
    return true;
}
