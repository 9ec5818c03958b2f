// Sine, cosine and powers of ten from IEEE additions, multiplications,
// divisions, square roots and fmod alone, so that their bits are the same
// on every machine.
//
// The C library's sin, cos, exp and pow may differ in the last bit from
// one library to the next, and even on one machine from one processor to
// the next (some pick a variant with fused multiply-add at run time).  The
// phases, the periods and the file bytes that this library promises to
// repeat on any machine are built from these instead.  Each is accurate to
// within a few units in the last place, which the tests check against the
// C library's.
#pragma once

// The double nearest to 2 pi.
constexpr double two_pi = 6.283185307179586;
constexpr double pi = 3.141592653589793;

struct SinCos {
    double sin;
    double cos;
};

// sin(x) and cos(x) for a finite x.  x is first taken modulo two_pi (the
// double, exactly, by fmod), so for a large x the result is that of the
// remainder: deterministic, though not sin of the exact x.
SinCos sin_cos(double x);

// 10^(decibels / 20): the amplitude ratio of a level in dB, for decibels
// within +-6000 (beyond, the result underflows or overflows).
double amplitude_of_db(double decibels);

// The (2^j)-th root of x >= 0, by j square roots.
double root_power_of_two(double x, int j);
