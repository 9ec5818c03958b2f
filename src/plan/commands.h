// The subcommands, each run to its end: the report on standard output, a
// failure as one line on standard error.  Each may take settings from its
// file's record into the arguments.
#pragma once

#include "plan/arguments.h"

// 0 when every tone is clean, 1 when any is hit, 2 for bad input.
int run_check(PlanArguments& arguments);

// 0 when a clean set within the bounds was found (and written), 1 when
// not, 2 for bad input.
int run_search(PlanArguments& arguments);

// chart writes its file and prints nothing; status 0, or 2 for bad input
// (a chart drawn without some tones, with a note, counts as bad input).
int run_chart(PlanArguments& arguments);

// products prints its table; status 0, or 2 for bad input.
int run_products(PlanArguments& arguments);

// analyze prints its report; status 0, 2 for bad input, or 3 for a
// damaged recording, analysed as far as it goes.
int run_analyze(PlanArguments& arguments);

// signal writes the test signal of its file as a sound file, and the
// phases and the plot if asked, then prints its summary; status 0, or 2
// for bad input or a file that cannot be written, when no file is
// written.  A true peak above full scale draws a warning, with status 0.
int run_signal(PlanArguments& arguments);
