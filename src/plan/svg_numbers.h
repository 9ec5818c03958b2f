// The numbers of the project's drawings: coordinates printed the same way
// on every machine, and the steps of an axis.
#pragma once

#include <string>

// Two decimals in the C locale, so that the bytes never depend on the
// machine.
std::string fixed(double value);

// A step of 1, 2 or 5 times a power of ten that cuts span into about eight.
double nice_step(double span);
