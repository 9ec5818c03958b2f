// The one error reporter of tonebins-plan.
#pragma once

#include <string>
#include <vector>

// Writes "tonebins-plan: MESSAGE" as one line on standard error and gives
// the status of bad input, 2.
int report_error(const std::string& message);

// What a command returns when standard output stops taking its report: it
// stops at once, and main, closing standard output, says why in one line
// ("standard output: cannot write: No space left on device") and ends
// with 2, as every run whose report was lost does.
constexpr int output_failed_status = 2;

// The same for bad usage, with a pointer to the help on a second line.
int report_usage_error(const std::string& message);

// "tonebins-plan: warning: MESSAGE" on standard error: something that
// may spoil what the run reports.
void report_warning(const std::string& message);

// "tonebins-plan: note: MESSAGE" on standard error: something the run
// went on with but the user should know.
void report_note(const std::string& message);

// A run's input as the user hears of it: the one problem that stops the
// run first, if there is one, then the notes, which may tell how to mend
// it.  Gives 0, or 2 when there is a problem.
int report_input(const std::string& problem, const std::vector<std::string>& notes);
