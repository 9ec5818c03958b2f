#include "core/converter/number_scan.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace {

// The longest number the "%lf" frequency scan takes, sign not counted.
constexpr size_t double_field_width = 349;
constexpr size_t unlimited = std::numeric_limits<size_t>::max();

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_space(const char* text) {
    while (is_space(*text)) ++text;
    return text;
}

// Matches the decimal number at text: an optional sign, then at most limit
// characters of digits, one optional point and an exponent that counts only
// when digits follow it.  Returns the matched text, or "" when no digit of
// the significand was read.
std::string match_decimal(const char* text, size_t limit) {
    std::string number;
    if (*text == '+' || *text == '-') number += *text++;
    size_t taken = 0;
    bool seen_digit = false;
    bool seen_point = false;
    for (; taken < limit; ++taken, ++text) {
        if (is_digit(*text)) {
            seen_digit = true;
        } else if (*text == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
        number += *text;
    }
    if (!seen_digit) return "";
    if (taken < limit && (*text == 'e' || *text == 'E')) {
        // The exponent is kept only once a digit of it fits in the field.
        std::string exponent(1, *text);
        size_t exponent_taken = taken + 1;
        const char* p = text + 1;
        if (exponent_taken < limit && (*p == '+' || *p == '-')) {
            exponent += *p++;
            ++exponent_taken;
        }
        bool exponent_digit = false;
        for (; exponent_taken < limit && is_digit(*p); ++exponent_taken, ++p) {
            exponent += *p;
            exponent_digit = true;
        }
        if (exponent_digit) number += exponent;
    }
    return number;
}

}  // namespace

bool scan_integer(const char* text, uint16_t& result) {
    text = skip_space(text);
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (!is_digit(*text)) return false;
    // Unsigned arithmetic wraps modulo 2^16 exactly as the field does, and
    // negation modulo 2^16 is the two's complement of the magnitude.
    uint16_t value = 0;
    for (; is_digit(*text); ++text)
        value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*text - '0'));
    result = negative ? static_cast<uint16_t>(0u - value) : value;
    return true;
}

bool scan_extended(const char* text, long double& result) {
    const std::string number = match_decimal(skip_space(text), unlimited);
    if (number.empty()) return false;
    // strtold rounds correctly and gives +-HUGE_VALL beyond the range; the
    // text is already a plain decimal, so none of its other forms apply.
    result = std::strtold(number.c_str(), nullptr);
    return true;
}

size_t scanned_length(const char* text) {
    const char* start = skip_space(text);
    const std::string number = match_decimal(start, double_field_width);
    return number.empty() ? 0 : static_cast<size_t>(start - text) + number.size();
}

bool scan_double(const char* text, double& result) {
    const std::string number = match_decimal(skip_space(text), double_field_width);
    if (number.empty()) return false;
    result = std::strtod(number.c_str(), nullptr);
    return true;
}
