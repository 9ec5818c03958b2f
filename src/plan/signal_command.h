// tonebins-plan signal: the test signal of a tone set, written as a sound
// file.  Every tone must sit on a bin centre of the N-point FFT, so the
// signal repeats exactly every N samples and each tone makes a whole
// number of cycles in the FFT of any one period.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

struct SignalArguments {
    std::string input;            // FILE.daf
    std::string output;           // OUT.wav, .flac, .aif or .aiff
    double rate = 48000;          // Hz
    uint64_t points = 16384;      // N, a power of two from 256 to 2^24
    std::string phases = "optimized";  // optimized, schroeder, random or zero
    uint64_t seed = 1;            // random phases, the optimiser's starts
    std::optional<uint64_t> effort;     // the optimiser's starts
    std::optional<double> time_limit;   // seconds, for the optimiser
    std::string amplitudes;       // a file of levels in dB, one per tone
    double level = -1;            // dBFS, the sample peak; at most 0
    std::optional<double> seconds;      // rounded up to whole periods; default 10
    std::optional<uint64_t> periods;    // in place of seconds
    int channels = 1;             // 1 or 2, both alike
    double fade = 0;              // ms at each end
    std::string bits = "24";      // 16, 24 or 32f
    std::string dither = "tpdf";  // tpdf or none
    std::string phases_out;       // FILE.csv to write the phases to
    std::string phases_in;        // FILE.csv to take the phases from
    std::string plot;             // FILE.svg of one period
    std::string format = "text";  // text or json
};

// Adds the subcommand signal and its options to app, to fill arguments
// when it is parsed; gives the subcommand, whose parsed() tells whether it
// was the one named.  CLI11 checks the form of each value (numbers,
// choices); run_signal checks what depends on several (the length against
// the period, the bits against the container).
CLI::App* add_signal_command(CLI::App& app, SignalArguments& arguments);

// Makes the signal and writes the sound file, and the phases and the plot
// if asked; then prints the summary on standard output (text or JSON).
// 0 when all is written; bad input or a file that cannot be written: one
// line "tonebins-plan: NAME: cause" on standard error, status 2, and no
// file written.  A warning on standard error, with status 0, when the true
// peak lies above full scale.
int run_signal(const SignalArguments& arguments);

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
// centre; the nearest is 1001.953125 Hz, bin 342"): not finite, below the
// first bin or beyond the last, off its bin centre, or on the bin of one
// of the tones before it, whose bins are earlier; "" when it can be, with
// its bin in bin.  rate: finite and above 0; points: a power of two from
// 256.
std::string signal_tone_problem(size_t index, double tone, double rate, uint64_t points,
                                const std::vector<uint32_t>& earlier, uint32_t& bin);
