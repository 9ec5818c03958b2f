// The docstrings' limits, each named once: a docstring writes {points} or
// {rows_max} where a limit goes, and gets the words the commands' messages
// give it, from the limit's owner (core/planner/plan_limits.h and the
// others), so that no docstring types a limit of its own.
#pragma once

#include <string>

// doc with every {name} replaced by its limit; a name it does not know is
// a fault of the module, std::logic_error at import.
std::string documented(const char* doc);
