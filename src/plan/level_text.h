// A level in a report's text and on its charts, the same everywhere.
#pragma once

#include <string>

// Two decimals, through std::to_chars (so the bytes never depend on the
// locale): "-68.12"; "-inf" and "inf"; "none" where there is no number.
// A value that rounds to zero reads "0.00", never "-0.00".
std::string decibels(double value);
