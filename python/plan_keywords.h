// The planner's vocabulary in Python: the settings that check, search,
// products, signal and analyze share as the commands share their options
// (the rate, the FFT length, the harmonics, the IM products, how they mix
// and fold, and the guard), each named once here as a keyword, as the
// command's option and as the JSON's field; and a plan given in place of
// its tones (what read_daf gives, or a result that lists tones), whose
// settings the calls take as the commands take a file's record.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/planner/components.h"
#include "core/planner/plan_record.h"
#include "plan/arguments.h"
#include "values.h"

// The settings' keywords, then a call's own; without the rate and the FFT
// length for analyze, which takes them by place.
std::vector<const char*> plan_keywords(std::initializer_list<const char*> own, bool rate_and_points = true);

// An FFT length: a whole number that is a power of two from points_min to
// points_max, refused in the commands' words ("points: must be a power of
// two from 256 to 16777216, not 1000").
uint32_t points_keyword(py::handle value, const char* name);

// What the tones argument of check, products, signal and analyze holds:
// the frequencies themselves, or a plan (a mapping with tones and, if it
// likes, settings and title, as read_daf and the results give them).
struct GivenPlan {
    py::object tones;              // the frequencies, or the tones of a result
    std::optional<PlanRecord> record;  // a plan's: the settings it gives
    std::optional<std::string> title;  // a plan's, when it has one
};

// Whether the tones argument (at place, or the keyword tones) is given,
// and as bare frequencies, not a plan: signal and analyze then require
// the rate and the FFT length, which a plan gives.  Until the tones are
// given, only they are missing.
bool bare_tones_given(const py::args& placed, const py::kwargs& named, size_t place);

// The settings named, which bare frequencies require of signal and
// analyze (a plan gives them): None, which elsewhere leaves a setting to
// the plan or the default, is refused as a value of the wrong kind.
void refuse_none(const Keywords& keywords, std::initializer_list<const char*> names);

// The tones argument read: a plan's settings each checked as its keyword
// is, by either name ("rate" or "rate_hz"; bin_width_hz, which follows
// from them, read past), TypeError for a field that is no setting.
GivenPlan given_plan(py::handle tones);

// The arguments of a run of command: the commands' defaults, the
// keywords given, and where a keyword is not given (or None) the plan's
// setting, as the commands take a file's record (take_record), with a
// UserWarning for each keyword that differs from the plan ("points 16384
// differs from the plan's 65536"); then checked as the commands check
// their options: ValueError naming the keyword ("guard: must be a whole
// number from 0 to 100, not 101"), or in the commands' words for an IM
// order beyond what the mixing or the command takes.
PlanArguments plan_arguments(const Keywords& keywords, PlanCommand command, const GivenPlan& plan);

// The tones of a plan, 1 to plan_tones_max of them (what a .daf holds),
// each finite, above 0 Hz and in a bin of the plan's spectrum other than
// bin 0: ValueError in the commands' words, their place the keyword
// ("tones: F2 is not a finite frequency (inf Hz)", "tones: holds no
// tones").
std::vector<long double> planned_tones(py::handle value, const PlanSettings& plan);

// ValueError in the commands' words when the components of tones cannot
// be had (too many to form one by one, too large to count in whole bins).
void refuse_census(ComponentProblem problem, const PlanArguments& arguments, const std::vector<long double>& tones);

// The title keyword, which the results carry as the commands carry a
// file's title; when not given (or None), the plan's; else "".
std::string plan_title(const Keywords& keywords, const GivenPlan& plan);

// The settings of plan as read_daf gives them: named as the keywords, so
// that they can be passed as keywords; the bin width, which follows from
// the rate and the FFT length, left out.
py::dict settings_keywords(const PlanSettings& plan);
