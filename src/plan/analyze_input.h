// analyze's inputs as the command reads them: the request made of the
// arguments and the plan read, the words for a run that stopped, and the
// check that the two files were not given the wrong way round.
#pragma once

#include <string>

#include "audio/plan_analysis.h"
#include "plan/arguments.h"
#include "plan/plan_input.h"

// The analysis that the arguments ask for, of the plan read.
AnalyzeRequest analyze_request_of(const PlanArguments& arguments, const PlanInput& input);

// What stopped the analysis, in the command's words: the report's error,
// or its census problem (census_problem_text) or tone off its centre
// ("plan.daf: line 3: F2 at ..."), placed in the plan's file.  "" when
// nothing stopped it (a damaged recording's report stands).
std::string analysis_problem_text(const AnalysisReport& report, const PlanArguments& arguments,
                                  const PlanInput& input);

// When the plan could not be read, whether the files look given the wrong
// way round: the plan's file reads as sound and the recording's does not,
// but reads as a plan.  Then "od10.wav is a sound file and set64k.daf a
// plan: the recording comes first (analyze RECORDING FILE)"; else "".
// Opens the files again, which only a run that has failed does.
std::string swapped_files_text(const PlanArguments& arguments, const PlanInput& input);
