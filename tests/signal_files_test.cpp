// The phases CSV and the levels file: their readers and the phases' round
// trip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/phase_methods.h"
#include "audio/portable_math.h"
#include "audio/signal_files.h"
#include "signal_test_support.h"

namespace {

// Each row pairs a whole file's text with the exact error it must give; an empty error marks a
// text that must be accepted. The wording and the line numbers are compared to the letter, so a
// changed message has to be changed here too.
TEST(SignalFiles, ReadersTakeTheirFormsAndNameTheLine) {
    const std::vector<uint32_t> bins{7, 9};
    struct PhasesCase {
        std::string text;
        std::string error;
    };
    // The second row gathers what the reader tolerates: CRLF ends, blanks round a field, an empty
    // line, a leading plus and a last line with no newline. The empty line still counts as a line
    // of the file.
    const PhasesCase phase_cases[] = {
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5,1.5\nF2,9,26.3,-0.25\n", ""},
        {"tone,bin,frequency_hz,phase_rad\r\nF1, 7 ,20.5,+1.5\r\n\r\nF2,9,26.3,1e-3", ""},
        {"", "line 1: not the header tone,bin,frequency_hz,phase_rad"},
        {"tone,bin,phase\nF1,7,1\n", "line 1: not the header tone,bin,frequency_hz,phase_rad"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5\n", "line 2: 3 fields, not the 4 of tone,bin,frequency_hz,phase_rad"},
        {"tone,bin,frequency_hz,phase_rad\nF2,9,26.3,1\n", "line 2: the row of F1 expected, not of 'F2'"},
        {"tone,bin,frequency_hz,phase_rad\nF1,8,20.5,1\n", "line 2: bin 8 is not the bin of F1, 7"},
        {"tone,bin,frequency_hz,phase_rad\nF1,-7,20.5,1\n", "line 2: the bin '-7' is not a whole number"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,x,1\n", "line 2: the frequency 'x' is not a finite number"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5,nan\n", "line 2: the phase 'nan' is not a finite number"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5,1e999\n", "line 2: the phase '1e999' is not a finite number"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5,+-1\n", "line 2: the phase '+-1' is not a finite number"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,20.5,1\n", "holds 1 phases for 2 tones"},
        {"tone,bin,frequency_hz,phase_rad\nF1,7,1,1\nF2,9,1,1\nF3,11,1,1\n", "line 4: more rows than the 2 tones"},
    };
    for (const PhasesCase& c : phase_cases) {
        const PhasesRead read = read_phases_csv(c.text, bins);
        EXPECT_EQ(read.error, c.error) << visible(c.text);
        EXPECT_EQ(read.phases.size(), c.error.empty() ? 2u : 0u) << visible(c.text);
    }

    struct LevelsCase {
        std::string text;
        std::vector<double> levels;
        std::string error;
    };
    // All rows are read for three tones. A tone's name is optional and may be given on some lines
    // only, as in the second row, where the comment and the blank line take no tone's place. A
    // shortage is known only at the end, so its message names no line.
    const LevelsCase level_cases[] = {
        {"0\n-6\n-3.5\n", {0, -6, -3.5}, ""},
        {"# levels\n\n  +3\t\nF2, -6\r\nF3,1e1", {3, -6, 10}, ""},
        {"0\n-6\n", {}, "holds 2 levels for 3 tones"},
        {"0\n-6\n1\n2\n", {}, "line 4: more levels than the 3 tones"},
        {"0\nx\n1\n", {}, "line 2: 'x' is not a level in dB"},
        {"0\n-6 dB\n1\n", {}, "line 2: '-6 dB' is not a level in dB"},
        {"0\n1\n-201\n", {}, "line 3: the level -201 dB lies beyond +-200 dB"},
        {"0\nF3,1\n1\n", {}, "line 2: the level of F2 expected, not of 'F3'"},
        {"0\nF2,1,2\n1\n", {}, "line 2: a level, or a tone's name and a level, not 3 fields"},
        {"0\ninf\n1\n", {}, "line 2: 'inf' is not a level in dB"},
    };
    for (const LevelsCase& c : level_cases) {
        const LevelsRead read = read_levels(c.text, 3);
        EXPECT_EQ(read.error, c.error) << visible(c.text);
        EXPECT_EQ(read.levels_db, c.levels) << visible(c.text);
    }
}

// Each phase written reads back as the same double.
TEST(SignalFiles, PhasesCsvRoundTripsEveryBit) {
    const std::vector<uint32_t> bins = log_bins(31, 65536);
    std::vector<double> frequencies;
    for (uint32_t bin : bins) frequencies.push_back(bin * (48000.0 / 65536));
    std::vector<double> phases = random_phases(31, 99);
    // The edges of what must survive: zero, the last double below two_pi, which a few digits too
    // few would turn into two_pi itself, and the smallest positive double, which a reader that
    // takes underflow for an error would refuse.
    phases[0] = 0;
    phases[1] = std::nextafter(two_pi, 0);
    phases[2] = 5e-324;
    const std::string text = phases_csv(bins, frequencies, phases);
    // The inner find stops at the first newline and the outer at the second, so this compares the
    // header and the row of F1: 27 * 48000 / 65536 = 19.775390625.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "tone,bin,frequency_hz,phase_rad\nF1,27,19.775390625,0\n");
    const PhasesRead read = read_phases_csv(text, bins);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.phases, phases);
}

}  // namespace
