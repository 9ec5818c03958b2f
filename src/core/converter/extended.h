// Extended precision: the x87 80-bit format with a 64-bit significand.
//
// Every frequency, product, sum and quotient of the run is computed in this
// format; the bin numbers depend on its exact rounding, so a toolchain whose
// long double is anything else cannot build the program.
#pragma once

#include <cfloat>

static_assert(LDBL_MANT_DIG == 64,
              "tonebins needs long double with a 64-bit significand "
              "(the x87 80-bit extended format)");
