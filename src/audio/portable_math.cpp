#include "audio/portable_math.h"

#include <cmath>

namespace {

// pi / 2 in two parts: the first holds 33 bits, so that k * pio2_high is
// exact for the k of up to 4 met here, and the difference r - k * pio2_high
// is exact too (the two lie within a factor 2 of each other).
constexpr double pio2_high = 1.57079632673412561417e+00;
constexpr double pio2_low = 6.07710050650619224932e-11;
constexpr double two_over_pi = 6.36619772367581382433e-01;

// Minimax polynomials on [-pi/4, pi/4] (the coefficients of the freely
// distributed fdlibm kernels).
double sine_kernel(double y) {
    const double z = y * y;
    const double p = -1.66666666666666324348e-01 +
                     z * (8.33333333332248946124e-03 +
                          z * (-1.98412698298579493134e-04 +
                               z * (2.75573137070700676789e-06 +
                                    z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10))));
    return y + y * z * p;
}

double cosine_kernel(double y) {
    const double z = y * y;
    const double p = 4.16666666666666019037e-02 +
                     z * (-1.38888888888741095749e-03 +
                          z * (2.48015872894767294178e-05 +
                               z * (-2.75573143513906633035e-07 +
                                    z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11))));
    return 1.0 - (0.5 * z - z * z * p);
}

}  // namespace

SinCos sin_cos(double x) {
    // fmod is exact, so the remainder lies in (-2 pi, 2 pi) and k in -4 .. 4.
    const double r = std::fmod(x, two_pi);
    const double k = std::floor(r * two_over_pi + 0.5);
    const double y = (r - k * pio2_high) - k * pio2_low;
    const double s = sine_kernel(y);
    const double c = cosine_kernel(y);
    switch (static_cast<int>(k) & 3) {
        case 0:
            return {s, c};
        case 1:
            return {c, -s};
        case 2:
            return {-s, -c};
        default:
            return {-c, s};
    }
}

double amplitude_of_db(double decibels) {
    // 10^(d/20) = 2^n * e^f with n whole and |f| <= ln(2) / 2: the Taylor
    // series of e^f to the 17th power, whose remainder lies below 2^-60.
    constexpr double log2_10_over_20 = 0.16609640474436813;  // log2(10) / 20
    constexpr double ln_2 = 0.6931471805599453;
    const double y = decibels * log2_10_over_20;
    const double n = std::floor(y + 0.5);
    const double f = (y - n) * ln_2;
    double term = 1;
    double sum = 1;
    for (int i = 1; i <= 17; ++i) {
        term = term * f / i;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(n));
}

double root_power_of_two(double x, int j) {
    for (int i = 0; i < j; ++i) x = std::sqrt(x);
    return x;
}
