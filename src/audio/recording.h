// A recording opened through libsndfile: what it holds, and its frames
// read in blocks, from its start or from any frame.
//
// Whatever libsndfile reads is accepted (WAV, FLAC, AIFF, W64, CAF, Ogg
// and the rest); samples arrive with full scale 1.0, integer formats
// divided by their largest magnitude plus one (32768 for 16 bits),
// floating-point ones as stored.  They can be had as doubles or as floats:
// a float holds every sample of up to 24 bits, of a float file and of the
// lossy codecs (which decode to floats) exactly, and is half the memory
// traffic; 32-bit integers and doubles need doubles.  Nothing here prints;
// every failure is a message that names the file and gives libsndfile's
// own text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct RecordingInfo {
    std::string path;
    int rate = 0;  // frames per second
    int channels = 0;
    // The frames the data holds, as libsndfile counts them.  INT64_MAX when
    // libsndfile cannot tell (a stream of unknown length).
    int64_t frames = 0;
    // The frames the header promises.  More than frames when a WAV or AIFF
    // file was cut short: libsndfile then counts only the frames present,
    // and the promise is read from the data chunk's declared length
    // through libsndfile's chunk interface.  For other formats libsndfile's
    // count is the header's own (a FLAC file's stream information), and a
    // cut shows when reading ends early.  A WAV data chunk declared as 0 or
    // 0xFFFFFFFF bytes (a writer that could not go back to fill it in),
    // RF64 and W64 promise nothing beyond libsndfile's count.  An AIFF
    // sound chunk's offset field, rarely used, is taken as 0: a file that
    // sets it reads as promising that many bytes more.
    int64_t frames_promised = 0;
    // libsndfile's names of the container and the encoding:
    // "WAV (Microsoft), 32 bit float".
    std::string format;
    // Whether a float holds every sample exactly (see above).
    bool exact_in_floats = true;
    // The magnitude from which a sample stands at the format's full scale:
    // that of its largest code for plain integer encodings (32767 / 32768
    // for 16 bits; the most negative code, -1.0, is beyond it too), of the
    // largest value the companding of mu-law and A-law reaches (32124 and
    // 32256 over 32768), and for every other encoding, whose samples are
    // no whole codes, 10^(-0.01/20): within 0.01 dB of 1.0.
    double full_scale = clip_level_of_floats;
    static constexpr double clip_level_of_floats = 0.99884936993650515;  // 10^(-0.0005)
};

// An open recording; closed when destroyed.  Moving it hands the file over.
// Two recordings in two threads share nothing: every call of libsndfile
// that uses its process-wide error state is made under one lock.
class Recording {
public:
    // Opens path for reading.  On failure ok() is false and error() says
    // "PATH: cannot be read as audio: " and libsndfile's text ("Format not
    // recognised.", "System error : No such file or directory."), or "Is a
    // directory" for a folder; for a pipe, a socket, a terminal or "-"
    // (standard input) it says "PATH: cannot seek: analyze reads a file".
    static Recording open(const std::string& path);

    Recording(Recording&&) noexcept;
    Recording& operator=(Recording&&) noexcept;
    ~Recording();

    bool ok() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    const RecordingInfo& info() const { return info_; }

    // Reads up to frames frames from where the last read ended, channels
    // interleaved, into samples (room for frames x channels doubles), and
    // gives how many it read.  Fewer than asked at the end of the data, or
    // when libsndfile reports a failure; read_error() then holds
    // libsndfile's text, and is empty at a plain end.
    int64_t read(double* samples, int64_t frames);
    // The same as floats: exact when info().exact_in_floats.
    int64_t read(float* samples, int64_t frames);
    const std::string& read_error() const { return read_error_; }
    // Makes the next read begin at frame (from 0, at most info().frames);
    // false, with libsndfile's text in read_error(), when libsndfile cannot.
    bool seek(int64_t frame);

private:
    Recording() = default;
    struct Closer {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Closer> handle_;  // SNDFILE*
    RecordingInfo info_;
    std::string error_;
    std::string read_error_;
};

