// The subcommands, each run to its end: the report on standard output, a
// failure as one line on standard error.  check and search give the exit
// status 0 clean (or found), 1 hit (or not found), 2 bad input.
#pragma once

#include "plan/arguments.h"

int run_check(const PlanArguments& arguments);
int run_search(const PlanArguments& arguments);

// chart writes its file and prints nothing; status 0, or 2 for bad input
// (a chart drawn without some tones, with a note, counts as bad input).
int run_chart(const PlanArguments& arguments);
