// A tone set as a command reads it: the file found by its name, the
// settings record of its title taken in, and every tone checked against
// the plan's spectrum.
#pragma once

#include <string>
#include <vector>

#include "core/planner/components.h"
#include "core/planner/fft_bins.h"
#include "core/planner/tone_search.h"
#include "plan/arguments.h"
#include "plan/file_names.h"

struct PlanInput {
    std::string name;    // the file read
    std::string title;   // its title line, without the settings record
    std::vector<long double> tones;
    std::vector<std::string> notes;  // for standard error, each naming the file
    std::string error;   // empty, or the one-line message that ends the run
};

// Reads arguments.input, named as input_name names it: the tones as tonebins reads them, the title's
// settings record into arguments (the command line's options winning,
// with a note for each that differs from the record), then the settings'
// limits; and, when tones_checked, at least one tone, each finite and in
// a bin of the spectrum other than bin 0, which is DC.  Notes also name
// the lines that read as 0 Hz or as the line before, and a title that
// reads like a tone.
PlanInput read_plan_input(PlanArguments& arguments, bool tones_checked = true);

// Why tone index (0 for F1) cannot be planned in spectrum, in the words
// that follow its place in a message ("F2 is not a finite frequency (inf
// Hz)"): not finite, below 0 Hz (negative_tone_text), past the last bin,
// or in bin 0, which is DC; "" when it can be.  What read_plan_input says of a file's tone after
// "NAME: line 3: ".
std::string tone_problem_text(size_t index, long double tone, const Spectrum& spectrum);

// What no command can plan or draw, whatever its spectrum, as
// read_plan_input words it: a set of no tones, or a tone below 0 Hz
// (negative_tone_text).  chart, which draws a set beyond its spectrum
// with a note, refuses only these; "" when neither holds.
std::string unplannable_tones_text(const PlanInput& input);

// What read_plan_input says of a set of no tones after "NAME: ".
constexpr const char* no_tones_text = "holds no tones";

// Why a tone that can be planned cannot be analysed, in the same words:
// it is off its bin centre, so its signal does not repeat every N
// samples; "" when it sits on its centre.
std::string off_centre_text(size_t index, long double tone, const Spectrum& spectrum);

// The message for a census that cannot be taken.
std::string census_problem_text(ComponentProblem problem, const PlanArguments& arguments,
                                const PlanInput& input);

// The search that the arguments ask for, all but its targets: the plan,
// the bounds, the seed, the time and the placement's options.
SearchRequest search_request_of(const PlanArguments& arguments);
