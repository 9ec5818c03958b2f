// The general number format ("%W.PLg") used for every floating-point number
// the program prints, on the console and in the .dad file.
#pragma once

#include <string>

#include "core/converter/extended.h"

// The exponent of the exponent form always has at least this many digits
// ("1e+009"); a fourth appears only for exponents of 1000 or more.
constexpr int exponent_min_digits = 3;

// Formats value with precision significant digits (at least 1), right-aligned
// in a field of width characters; a wider text is never cut.
// The value is rounded once, correctly, to nearest with ties to even.  The
// exponent form is chosen when the rounded value's decimal exponent X is
// below -4 or at least precision; trailing zeros after the point, and a
// point with no digit after it, are dropped.  Infinities print as "inf" and
// "-inf", and every NaN as "nan".
std::string format_general(long double value, int width, int precision);

// The same into out, which must hold general_field_room bytes, for a width
// and a precision up to the maxima below (a larger one is taken as its
// maximum, so out never overflows); gives the length written, no
// terminator.  No allocation on the common path: a whole number, or a
// value from 10^-4 up to 10^9 in the plain form.
constexpr int general_field_width_max = 32;
constexpr int general_field_precision_max = 9;
constexpr size_t general_field_room = 96;
size_t general_field(char* out, long double value, int width, int precision);

// The same through the C library's %Le, exact for every value but slow:
// what format_general falls back on, and the reference it is tested
// against.
std::string format_general_printf(long double value, int width, int precision);
