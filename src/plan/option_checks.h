// The checks on option values that several subcommands share: each says
// what is wrong with the value in the message, and adds nothing to the
// help, whose words give the ranges.
#pragma once

#include <CLI/CLI.hpp>

// A finite number above 0.
extern const CLI::Validator finite_positive;
// A finite number of 0 or more.
extern const CLI::Validator finite_not_negative;
// Any finite number.
extern const CLI::Validator finite_number;
// A whole number below 2^64, in decimal digits alone.
extern const CLI::Validator whole_number;
// A power of two from points_min to points_max: an FFT length of a plan.
extern const CLI::Validator power_of_two_points;

// validator without a description of its own.
CLI::Validator quiet(CLI::Validator validator);
