// The two small text files of a signal: its phases, written so that the
// same signal can be made again bit for bit, and the relative levels of
// its tones.  Both readers take any bytes: they give the values, or one
// message that names the line and the cause.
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
