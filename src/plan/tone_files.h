// The .daf files of tonebins-plan: tone sets and targets read with the
// library's reader, and the set that search found written out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/converter/daf_reader.h"
#include "core/converter/settings.h"
#include "core/planner/plan_settings.h"
#include "core/planner/tone_search.h"

// What a .daf held, or the one-line message ("NAME: line 4: ...") that
// says why it cannot be used.
struct ToneFile {
    std::string header;  // without its line end, as tonebins reads it: up to a NUL
    std::string title_line;  // the whole first line's bytes, NULs and all, for its record
    std::vector<long double> tones;
    std::vector<LineNote> line_notes;  // lines whose reading may surprise
    std::string error;   // empty when all is well
};

// Reads name as tonebins does, tones of any value; but a file that gives
// no tones because it is not the text tonebins reads, UTF-16 or lines
// ended by a lone CR, is refused, saying so.
ToneFile read_daf_file(const std::string& name);

// Reads targets: each must lie above 0 Hz and at most at the Nyquist
// frequency, and there must be at least one.
ToneFile read_target_file(const std::string& name, const Settings& run);

// Why target index (0 for the first) cannot be searched for, in the words
// after its place ("F2 target 30000 Hz lies outside 0 to the Nyquist
// frequency, 24000 Hz"); "" when it lies above 0 and at most at the
// Nyquist frequency.  What read_target_file says after "NAME: line 3: ".
std::string target_problem_text(size_t index, long double target, const Settings& run);

// What read_target_file says of a file of no targets after "NAME: ".
constexpr const char* no_targets_text = "holds no targets";

// A frequency in a message: nine significant digits and " Hz".
std::string hz_text(long double value);

// The shortest decimal that reads back as exactly this double.
std::string exact_decimal(double value);

// The .daf of a search result: header, then one tone a line.
std::string daf_text(const std::string& header, const SearchResult& result);

// The bytes of a .dad table, at most dad_size_max of them; an empty error,
// or the one-line message.
constexpr size_t dad_size_max = 1 << 24;
std::string read_table_file(const std::string& name, std::string& error);
