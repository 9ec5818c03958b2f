// signal's request from the command's arguments: the plan's tones as bins,
// the levels and the phases from their files, the sound file asked for;
// and the words of a problem the signal finds, each naming its option or
// its file.
#pragma once

#include <string>

#include "audio/test_signal.h"
#include "plan/arguments.h"
#include "plan/plan_input.h"

struct SignalRequestRead {
    SignalRequest request;
    std::string error;  // the one-line message that ends the run, or ""
};

// input: read by read_plan_input, whose error the result carries when
// there is one.  Its tones each on a bin centre of the plan's spectrum, no
// two on one bin ("NAME: line 3: F2 at 1000 Hz is not on a bin centre;
// ..."); a levels or a phases file that does not read, in its own name.
SignalRequestRead signal_request_of(const PlanArguments& arguments, const PlanInput& input);

// The message for a problem that make_test_signal found: "--level: 0.50
// dBFS lies above full scale", "t.daf: holds no tones", "t.mp3: ends in
// none of ...".
std::string signal_problem_text(const SignalProblem& problem, const PlanArguments& arguments,
                                const PlanInput& input);
