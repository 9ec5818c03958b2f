// The planner's keywords, which check, search, products and analyze
// share as the commands share their options: the rate, the FFT length,
// the harmonics, the IM products, how they mix and fold, and the guard;
// and the tones of a plan, checked as the commands check a file's.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "core/planner/components.h"
#include "plan/arguments.h"
#include "values.h"

// An FFT length: a whole number that is a power of two from points_min to
// points_max, refused in the commands' words ("points: must be a power of
// two from 256 to 16777216, not 1000").
uint32_t points_keyword(py::handle value, const char* name);

// The shared keywords' names and then a call's own.
std::vector<const char*> plan_keywords(std::initializer_list<const char*> own);

// The arguments of a run of command, their plan from the shared keywords
// (those not given: the commands' defaults), checked as the commands
// check their options: ValueError naming the keyword ("guard: must be a
// whole number from 0 to 100, not 101"), or in the commands' words for an
// IM order beyond what the mixing or the command takes.
PlanArguments plan_arguments(const Keywords& keywords, PlanCommand command);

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
// file's title: "" when not given.
std::string title_keyword(const Keywords& keywords);
