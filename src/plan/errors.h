// The one error reporter of tonebins-plan.
#pragma once

#include <string>

// Writes "tonebins-plan: MESSAGE" as one line on standard error and gives
// the status of bad input, 2.
int report_error(const std::string& message);

// The same for bad usage, with a pointer to the help on a second line.
int report_usage_error(const std::string& message);

// "tonebins-plan: note: MESSAGE" on standard error: something the run
// went on with but the user should know.
void report_note(const std::string& message);
