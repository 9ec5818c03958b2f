// Sine, cosine and powers of ten that give the same bits everywhere.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/portable_math.h"

namespace {

// The portable functions against the C library's.
TEST(PortableMath, AgreesWithTheCLibrary) {
    for (double x : {0.0, 1e-300, 1e-8, 0.5, M_PI / 4, M_PI / 2, 1.0, 2.0, 3.0, M_PI, 4.0, 5.5, 6.28,
                     two_pi, -0.1, -3.0, -6.2, 10.0, 123.456, -9999.5, 1e6}) {
        const SinCos value = sin_cos(x);
        // Beyond 2 pi the reduction is by the double two_pi, not 2 pi.
        const double r = std::fmod(x, two_pi);
        EXPECT_NEAR(value.sin, std::sin(r), 3e-16) << x;
        EXPECT_NEAR(value.cos, std::cos(r), 3e-16) << x;
    }
    for (double decibels : {-200.0, -100.0, -60.0, -20.0, -6.0, -1.0, -0.01, 0.0, 0.5, 3.0, 20.0, 200.0}) {
        const double expected = std::pow(10.0, decibels / 20);
        EXPECT_NEAR(amplitude_of_db(decibels) / expected, 1.0, 1e-14) << decibels;
    }
    EXPECT_EQ(amplitude_of_db(0), 1.0);
}

}  // namespace
