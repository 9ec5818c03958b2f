#include "core/general_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The %g rule: exponent form for very small or very large values.
bool uses_exponent_form(int exponent, int precision) {
    return exponent < -4 || exponent >= precision;
}

void drop_trailing_zeros(std::string& text) {
    if (text.find('.') == std::string::npos) return;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
}

std::string pad_left(std::string text, int width) {
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

std::string exponent_part(int exponent) {
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) < exponent_min_digits)
        digits.insert(0, static_cast<size_t>(exponent_min_digits) - digits.size(), '0');
    return std::string("e") + (exponent < 0 ? '-' : '+') + digits;
}

}  // namespace

std::string format_general(long double value, int width, int precision) {
    if (std::isnan(value)) return pad_left("nan", width);
    if (std::isinf(value)) return pad_left(value < 0 ? "-inf" : "inf", width);
    if (precision < 1) precision = 1;
    // A whole number below 10^9 has at most 9 digits, so at 9 or more
    // significant digits the plain form prints it as itself; most counts
    // take this short way.
    if (value >= 0 && !std::signbit(value) && value < 1e9L && precision >= 9 &&
        value == std::floor(value))
        return pad_left(std::to_string(static_cast<long long>(value)), width);

    // The C library's %Le is an exact decimal conversion, so its digits are
    // the value rounded once to precision significant digits (ties to even
    // in the default rounding mode).  Both forms below reuse those digits,
    // so nothing is rounded twice.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*Le", precision - 1, value);
    const char* text = buffer;
    std::string sign;
    if (*text == '-') {
        sign = "-";
        ++text;
    }
    std::string digits;
    // Every character but a digit is the point, whatever the locale.
    for (; *text != 'e'; ++text)
        if (*text >= '0' && *text <= '9') digits += *text;
    const int exponent = std::atoi(text + 1);

    std::string body;
    if (uses_exponent_form(exponent, precision)) {
        body = digits.substr(0, 1) + "." + digits.substr(1);
        drop_trailing_zeros(body);
        body += exponent_part(exponent);
    } else if (exponent >= 0) {
        body = digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
               digits.substr(static_cast<size_t>(exponent) + 1);
        drop_trailing_zeros(body);
    } else {
        body = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        drop_trailing_zeros(body);
    }
    return pad_left(sign + body, width);
}
