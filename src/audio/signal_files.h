// The files of a signal: the two small text files, its phases, written so
// that the same signal can be made again bit for bit, and the relative
// levels of its tones; and the writing of a run's files, all or none.
// Both readers take any bytes: they give the values, or one message that
// names the line and the cause.
//
// Phases, CSV with LF line ends (CR LF read too):
//     tone,bin,frequency_hz,phase_rad
//     F1,7,20.5078125,3.3175917871136535
// one row per tone in the order of the tones; the name and the bin must be
// those of the tone, the frequency is for the reader's eye (any finite
// number is taken), and the phase is the shortest decimal that reads back
// as the exact double, which the signal then uses as it stands.  Empty
// lines are skipped.
//
// Levels, one a line in dB relative to one another (only the differences
// matter: the signal is scaled to its peak), each a number or a tone's
// name, a comma and a number:
//     0
//     F2, -6
// from -200 to +200 dB, one for each tone in order.  Empty lines and
// lines that begin with # are skipped; spaces and tabs around the fields
// are allowed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/sound_file.h"

constexpr const char* phases_header = "tone,bin,frequency_hz,phase_rad";
constexpr double level_db_limit = 200;

// The CSV of the phases of tones on bins at frequencies (Hz); each vector
// holds one value a tone.
std::string phases_csv(const std::vector<uint32_t>& bins, const std::vector<double>& frequencies,
                       const std::vector<double>& phases);

struct PhasesRead {
    std::vector<double> phases;  // one per tone, when error is empty
    std::string error;           // "line 3: ..." or "holds 2 phases for 3 tones"
};
PhasesRead read_phases_csv(std::string_view text, const std::vector<uint32_t>& bins);

struct LevelsRead {
    std::vector<double> levels_db;  // one per tone, when error is empty
    std::string error;
};
LevelsRead read_levels(std::string_view text, size_t tones);

// The same read from the file name, whose bytes are read first: the
// message then begins with the name ("a.txt: line 2: ...", "a.txt: cannot
// open: ...").  Neither kind of file is larger than 1 MiB.
PhasesRead read_phases_file(const std::string& name, const std::vector<uint32_t>& bins);
LevelsRead read_levels_file(const std::string& name, size_t tones);

// The shortest decimal that reads back as exactly this double, as the
// phases are written.
std::string shortest_decimal(double value);

// A text file to be written: its name and its bytes.
struct TextFile {
    std::string name;
    std::string bytes;
};

// Writes the sound file of samples (one period at its level, as sound
// asks: audio/sound_file.h) to sound_name, and each text file.  Every file
// is made complete under a temporary name first; only then do they take
// their names, the sound file last, so that a failure before the renames
// leaves nothing behind.  "" when all is written, else one message that
// names the file and the cause ("a.svg: cannot write: No space left on
// device").
std::string write_signal_files(const std::string& sound_name, const std::vector<double>& samples,
                               const SoundRequest& sound, const std::vector<TextFile>& texts);
