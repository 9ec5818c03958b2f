// The number scanners: the accepted forms of "%d", "%Lf" and "%lf" as the
// program reads them from option values and frequency lines.
//
// Each scanner skips leading white space (space, tab, LF, VT, FF, CR), takes
// the longest prefix that forms a number and ignores the rest of the text.
// It returns false, and leaves its result unchanged, when no digit was read.
// The conversions assume the C library's numeric locale is "C", as it is in
// every program that never calls setlocale.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/converter/extended.h"

// "%d" into a 16-bit field: an optional sign, then decimal digits.  There is
// no range test: the field receives the number modulo 65536 (-1 gives
// 65535, 70000 gives 4464).  No base prefix: "0x10" reads as 0.
bool scan_integer(const char* text, uint16_t& result);

// "%Lf": an optional sign, digits with at most one decimal point, and, once
// a digit has been read, an optional exponent ("e" or "E", a sign, digits;
// "5e" reads as 5).  No infinity or NaN words and no hexadecimal forms.  The
// text is converted with correct rounding; a magnitude beyond the extended
// range becomes an infinity of its sign.
bool scan_extended(const char* text, long double& result);

// "%lf": the form of scan_extended, of which at most 349 characters after
// the sign are taken, converted with correct rounding to a double.  A
// magnitude beyond the double range becomes an infinity of its sign.
bool scan_double(const char* text, double& result);

// How many characters of text scan_double takes, the white space before
// the number included; 0 when it reads no number.
size_t scanned_length(const char* text);
