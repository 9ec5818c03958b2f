#include "plan/level_text.h"

#include <charconv>
#include <cmath>

std::string decibels(double value) {
    if (std::isnan(value)) return "none";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (std::fabs(value) < 0.005) value = 0;
    char text[48];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, written.ptr);
}
