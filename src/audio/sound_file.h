// A multitone written out through libsndfile: its period, already at its
// level, repeated, faded if asked, dithered when quantised.
//
// Full scale is 1.0 for float samples and 2^(bits - 1) for integer ones,
// so a level of 0 dBFS puts the peak at the magnitude of the most negative
// code; the positive peak then clips to 2^(bits - 1) - 1, one code below.
// Integer samples carry TPDF dither unless it is off: the sum of two
// independent uniform variables of +-1/2 LSB each, fresh for every sample
// of every channel, from SplitMix64 (Steele, Lea and Flood, 2014) seeded
// with the request's seed, each 64-bit word w giving (w >> 11) * 2^-53 in
// [0, 1).  The value plus the dither is rounded to the nearest code,
// halves upwards.  The same period and request give the same bytes in a
// WAV or AIFF file on any machine with the same libsndfile (its PEAK chunk,
// which carries the time of writing, is left out); a FLAC file holds the
// same samples, though its compressed bytes may depend on which vector
// instructions libFLAC picks at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

enum class SoundContainer { wav, flac, aiff };
enum class SampleEncoding { pcm16, pcm24, float32 };

// By the name's ending, in any case: .wav, .flac, .aif or .aiff.
std::optional<SoundContainer> container_of(const std::string& name);

struct SoundRequest {
    double rate = 48000;  // Hz, written in the header
    int channels = 1;     // 1 or 2, the same signal in both
    SampleEncoding encoding = SampleEncoding::pcm24;
    SoundContainer container = SoundContainer::wav;
    bool dither = true;       // integer encodings only
    uint64_t seed = 1;        // of the dither
    uint64_t periods = 1;     // how many times the period is written
    // A raised-cosine ramp, 0.5 - 0.5 cos(pi i / F) for the i-th sample
    // from either end, over F samples at each end.  A fade breaks the exact
    // periodicity of the first and the last period: an analysis skips them.
    uint64_t fade_samples = 0;
};

// Why request cannot be written with a period of period_samples, or "":
// the rate must be a whole number of Hz, which is all a header holds; FLAC
// takes no float samples; a WAV or AIFF file holds at most 4 GiB of
// samples; the fades of both ends must fit in the file.
std::string check_sound_request(const SoundRequest& request, size_t period_samples);

// period: one period at the level it is to have in the file, full scale
// 1.0.  Writes the file to a temporary file in name's folder and renames it over
// name once every write, the close and the flush to the disk have
// succeeded; false with the cause in error ("cannot write: ..."), nothing
// then left behind.  The request must pass check_sound_request.
bool write_sound_file(const std::string& name, const std::vector<double>& period,
                      const SoundRequest& request, std::string& error);

// The same into output, created and not yet committed, for a caller that
// writes other files before the sound file takes its name.  On failure
// output is discarded.
bool write_sound_file(ReplacementFile& output, const std::vector<double>& period,
                      const SoundRequest& request, std::string& error);
