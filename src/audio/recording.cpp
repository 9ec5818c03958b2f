#include "audio/recording.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// libsndfile keeps the error of a failed sf_open, and the text that
// sf_strerror(NULL) gives for it, in process-wide variables.  Every open
// of this library is made, and its error read, under this lock, so that
// two threads opening files at once each get their own message.
std::mutex& open_lock() {
    static std::mutex lock;
    return lock;
}

// libsndfile's name of a major format or an encoding, "" when it has none.
std::string format_name(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "";
    return info.name;
}

// The bytes of one sample of an encoding stored plainly, one after
// another; 0 for a compressed or packed one, whose frames cannot be told
// from a byte count.
int64_t plain_sample_bytes(int encoding) {
    switch (encoding) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// The frames the header promises (see RecordingInfo::frames_promised).
// libsndfile counts a cut WAV or AIFF file by the bytes present; the data
// chunk's declared length, which its chunk interface gives as the header
// states it, tells what the writer meant to be there.
int64_t promised_frames(SNDFILE* file, const SF_INFO& info) {
    const int container = info.format & SF_FORMAT_TYPEMASK;
    const int64_t sample_bytes = plain_sample_bytes(info.format & SF_FORMAT_SUBMASK);
    const char* id = nullptr;
    uint32_t lead = 0;  // bytes of the chunk before its samples
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX) {
        id = "data";
    } else if (container == SF_FORMAT_AIFF) {
        id = "SSND";
        lead = 8;  // the offset and block size fields
    }
    if (id == nullptr || sample_bytes == 0 || info.channels <= 0 || info.frames == SF_COUNT_MAX)
        return info.frames;
    SF_CHUNK_INFO wanted{};
    std::memcpy(wanted.id, id, 4);
    wanted.id_size = 4;
    SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
    SF_CHUNK_INFO found{};
    if (chunk == nullptr || sf_get_chunk_size(chunk, &found) != SF_ERR_NO_ERROR) return info.frames;
    // 0 and 0xFFFFFFFF are what writers leave when they cannot seek back.
    if (found.datalen == 0 || found.datalen == 0xFFFFFFFFu || found.datalen < lead) return info.frames;
    const int64_t declared = static_cast<int64_t>(found.datalen - lead) / (sample_bytes * info.channels);
    return std::max(declared, static_cast<int64_t>(info.frames));
}

// The full scale of an encoding (RecordingInfo::full_scale), and whether
// floats hold its samples exactly.
void encoding_limits(int encoding, RecordingInfo& info) {
    info.exact_in_floats = encoding != SF_FORMAT_PCM_32 && encoding != SF_FORMAT_DOUBLE;
    switch (encoding) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            info.full_scale = 127.0 / 128;
            break;
        case SF_FORMAT_PCM_16:
            info.full_scale = 32767.0 / 32768;
            break;
        case SF_FORMAT_PCM_24:
            info.full_scale = 8388607.0 / 8388608;
            break;
        case SF_FORMAT_PCM_32:
            info.full_scale = 2147483647.0 / 2147483648.0;
            break;
        case SF_FORMAT_ULAW:
            info.full_scale = 32124.0 / 32768;
            break;
        case SF_FORMAT_ALAW:
            info.full_scale = 32256.0 / 32768;
            break;
        default:
            info.full_scale = RecordingInfo::clip_level_of_floats;
    }
}

// Why path is no file to analyse, or "" to let libsndfile judge it.  A
// folder, which libsndfile calls a format it does not know, in the words
// of a file it cannot read.  A pipe,
// libsndfile's "-" (standard input) among them: an analysis opens its
// recording more than once (the header, the check that the files were
// not given the wrong way round) and libsndfile seeks in most formats,
// where a pipe fails as "Format not recognised".
std::string unreadable_kind(const std::string& path) {
    constexpr const char* no_seek = "cannot seek: analyze reads a file";
    if (path == "-") return std::string(no_seek) + ", not standard input";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "";
    if (S_ISDIR(info.st_mode)) return "cannot be read as audio: " + std::string(std::strerror(EISDIR));
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode)) return no_seek;
    return "";
}

}  // namespace

void Recording::Closer::operator()(void* handle) const { sf_close(static_cast<SNDFILE*>(handle)); }

Recording::Recording(Recording&&) noexcept = default;
Recording& Recording::operator=(Recording&&) noexcept = default;
Recording::~Recording() = default;

Recording Recording::open(const std::string& path) {
    Recording recording;
    recording.info_.path = path;
    if (const std::string refused = unreadable_kind(path); !refused.empty()) {
        recording.error_ = path + ": " + refused;
        return recording;
    }
    SF_INFO info{};
    {
        const std::lock_guard<std::mutex> hold(open_lock());
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr) {
            recording.error_ = path + ": cannot be read as audio: " + sf_strerror(nullptr);
            return recording;
        }
        recording.handle_.reset(file);
        // A query without a file reports its failure in the same variables.
        const std::string container = format_name(info.format & SF_FORMAT_TYPEMASK);
        const std::string encoding = format_name(info.format & SF_FORMAT_SUBMASK);
        recording.info_.format = encoding.empty() ? container : container + ", " + encoding;
    }
    SNDFILE* file = static_cast<SNDFILE*>(recording.handle_.get());
    recording.info_.rate = info.samplerate;
    recording.info_.channels = info.channels;
    recording.info_.frames = info.frames;
    recording.info_.frames_promised = promised_frames(file, info);
    encoding_limits(info.format & SF_FORMAT_SUBMASK, recording.info_);
    return recording;
}

int64_t Recording::read(double* samples, int64_t frames) {
    SNDFILE* file = static_cast<SNDFILE*>(handle_.get());
    const sf_count_t got = sf_readf_double(file, samples, frames);
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR) read_error_ = sf_strerror(file);
    return got < 0 ? 0 : got;
}

int64_t Recording::read(float* samples, int64_t frames) {
    SNDFILE* file = static_cast<SNDFILE*>(handle_.get());
    const sf_count_t got = sf_readf_float(file, samples, frames);
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR) read_error_ = sf_strerror(file);
    return got < 0 ? 0 : got;
}

bool Recording::seek(int64_t frame) {
    SNDFILE* file = static_cast<SNDFILE*>(handle_.get());
    if (sf_seek(file, frame, SEEK_SET) == frame) return true;
    read_error_ = sf_strerror(file);
    return false;
}
