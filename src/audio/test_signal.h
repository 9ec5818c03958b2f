// The test signal of a tone set, made in one call: the tones on bins of
// the N-point FFT, their phases chosen or given, one period synthesized
// and brought to its level, and the figures that say what it is.  The
// command and the Python module both make it here; write_signal_files
// (audio/signal_files.h) then writes it out.
//
// Every tone sits on a bin centre, so the signal repeats exactly every N
// samples and each tone makes a whole number of cycles in the FFT of any
// one period.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/crest_factor.h"
#include "audio/multitone.h"
#include "audio/phase_optimizer.h"
#include "audio/sound_file.h"

// The sample peak of a signal, in dBFS: at most full scale, and no lower
// than -200 dBFS, below which even a 16-bit file's dither buries it and a
// level is a typing error.
constexpr int signal_level_max_dbfs = 0;
constexpr int signal_level_min_dbfs = -200;

// The length of a sound file when neither seconds nor periods are asked.
constexpr double signal_seconds_default = 10;


// The bin of a points-point FFT at rate whose centre lies nearest to
// frequency (a finite number), from 1 to points / 2 - 1; its centre, the
// double nearest to bin * (rate / points) computed in extended precision;
// and whether frequency is that centre, bit for bit.
struct BinCentre {
    uint64_t bin = 0;
    double centre = 0;
    bool exact = false;
};
BinCentre nearest_bin_centre(double frequency, double rate, uint64_t points);

// Why tone index (0 for F1) cannot be a tone of the signal, in the words
// that follow its place in a message ("F2 at 1000.5 Hz is not on a bin
// centre; the nearest is 1001.953125 Hz, bin 342"): not finite, below
// 0 Hz (negative_tone_text), below the first bin or beyond the last, off
// its bin centre, or on the bin of one of the tones before it, whose bins
// are earlier; "" when it can be, with its bin in bin.  rate: finite and
// above 0; points: a power of two from 256.
std::string signal_tone_problem(size_t index, double tone, double rate, uint64_t points,
                                const std::vector<uint32_t>& earlier, uint32_t& bin);

// The tones of a set (Hz, each taken as the double it rounds to) as the
// bins of a signal, or the first reason they cannot be: no tones at all
// (problem "holds no tones", no tone named) or signal_tone_problem's
// words for the tone named.
struct SignalTones {
    std::vector<uint32_t> bins;
    std::string problem;
    std::optional<size_t> tone;
};
SignalTones signal_tones(const std::vector<long double>& tones, double rate, uint64_t points);

enum class PhaseMethod { optimized, schroeder, random, zero, given };

// "optimized", "schroeder", "random", "zero" and "given", and back: the
// words of the command's --phases and of the module's phases.
const char* phase_method_name(PhaseMethod method);
std::optional<PhaseMethod> phase_method_named(const std::string& name);

// The sound file to be written, its length and fades as asked; checked by
// make_test_signal before the phases are sought.
struct SignalFileRequest {
    std::string name;  // OUT.wav, .flac, .aif or .aiff: the container by its ending
    SampleEncoding encoding = SampleEncoding::pcm24;
    bool dither = true;
    int channels = 1;
    std::optional<double> seconds;    // rounded up to whole periods
    std::optional<uint64_t> periods;  // in place of seconds; neither: signal_seconds_default
    double fade_ms = 0;               // at each end
};

struct SignalRequest {
    double rate = 48000;                      // Hz, finite and above 0
    uint64_t points = 16384;                  // N, a power of two from points_min to points_max
    std::vector<uint32_t> bins;               // the tones, as signal_tones gives them
    std::vector<double> amplitudes;           // each tone's peak, above 0; empty: all 1
    // In place of amplitudes, for two tones: the lower tone's peak ratio
    // times the higher's, finite and above 0 (4 makes the twin tone of
    // SMPTE RP120's and DIN's modulation tests, 60 Hz + 7 kHz and 250 Hz +
    // 8 kHz at 4:1).
    std::optional<double> ratio;
    PhaseMethod method = PhaseMethod::optimized;
    std::vector<double> phases;               // given: radians, one finite value a tone
    uint64_t seed = 1;                        // random phases, the optimiser's starts, the dither
    std::optional<uint64_t> effort;           // the optimiser's starts, at least 1
    std::optional<double> time_limit;         // seconds, for the optimiser
    // The threads the optimiser's starts share: 0 for one a processor.
    // Without a time limit the phases and every sample are the same for any.
    unsigned threads = 1;
    std::optional<double> level_dbfs = -1.0;  // the sample peak; none: as the amplitudes make it
    std::optional<SignalFileRequest> file;    // the sound file, if one is to be written
    // The other files to be written after; each must be creatable beside
    // its place, so that a run that cannot write them fails before the
    // phases are sought, which may take minutes.
    std::vector<std::string> outputs;
    // Called on the calling thread after each of the optimiser's starts.
    std::function<void(const PhaseProgress&)> progress;
    // Asked between the optimiser's steps (PhaseSearchSettings::stop): true
    // ends the call at once, with interrupted set and nothing else.
    std::function<bool()> stop;
};

// Which of the request's values a problem is about, for each front end to
// name in its words (an option, a keyword).  file: the words begin with
// the file's name.
enum class SignalField {
    rate, points, tones, amplitudes, ratio, phases, effort, time_limit, level, seconds, periods, fade, file
};
struct SignalProblem {
    SignalField field = SignalField::tones;
    std::string text;  // the words after the value's name
};

struct TestSignal {
    std::optional<SignalProblem> problem;  // when set, nothing else is
    bool interrupted = false;              // by the request's stop hook: nothing else is set either
    Multitone tones;                  // the points, the bins and the amplitudes used
    std::vector<double> frequencies;  // each tone's bin centre, Hz
    std::vector<double> phases;       // radians, as chosen (in [0, 2 pi)) or as given
    std::optional<PhaseSearchResult> search;  // optimized: the starts and steps
    std::vector<double> samples;      // one period, at its level
    // The peaks against the RMS, which the level does not change, as ratios
    // and in dB: at the samples, and at the true peak between them.
    double crest_factor = 0;
    double crest_factor_db = 0;
    double true_peak_crest_factor = 0;
    double true_peak_crest_factor_db = 0;
    // Of samples, full scale 1.0.
    double peak_dbfs = 0;
    double true_peak_dbfs = 0;
    double rms_dbfs = 0;
    // Each tone's level: in dB below the loudest tone, and in dBFS in the
    // sine-peak convention (a tone of peak A at full scale 1.0 reads 20
    // log10 A), which is what an analysis of the signal reads back.
    std::vector<double> levels_db;
    std::vector<double> levels_dbfs;
    SoundRequest sound;               // the sound file's, when the request asks for one
};

// Several realisations of one multisine: the same amplitudes, random
// phases drawn from their own seeds.  Realisation k, from 1, takes the
// seed seed + k - 1 (modulo 2^64), so that the first is the signal of
// --seed itself.
uint64_t realization_seed(uint64_t seed, uint64_t realization);

// The gain common to count realisations of request (random phases, each of
// its seed), so that every one keeps the same amplitudes: the one that
// brings the loudest sample peak of them all to request.level_dbfs (1
// when it asks none).  Each is made once to find its peak.
struct RealizationSet {
    std::optional<SignalProblem> problem;
    uint64_t count = 0;
    double gain = 1;
};
RealizationSet realization_set(const SignalRequest& request, uint64_t count);

// Realisation k (from 1) of the set: made with its seed and no level, then
// scaled by the set's gain, its peaks, RMS and levels with it.
TestSignal make_realization(const SignalRequest& request, uint64_t realization, const RealizationSet& set);

// Checks the request (the tones, the amplitudes and phases, the level, the
// file's length and fades, then every file's folder), chooses the phases,
// synthesizes the period and scales it.  The same request gives the same
// bits on any machine with the same FFTW.  Throws only std::bad_alloc.
TestSignal make_test_signal(const SignalRequest& request);
