#include "plan/svg_numbers.h"

#include <cmath>
#include <cstdio>

std::string fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

double nice_step(double span) {
    const double rough = span / 8;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double mantissa : {1.0, 2.0, 5.0})
        if (mantissa * power >= rough) return mantissa * power;
    return 10 * power;
}
