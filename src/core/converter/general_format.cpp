#include "core/converter/general_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

namespace {

__extension__ typedef unsigned __int128 uint128;

const char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of value so that they end just before end;
// gives where they begin.
char* write_digits(char* end, uint64_t value) {
    while (value >= 100) {
        const unsigned pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        *--end = digit_pairs[pair + 1];
        *--end = digit_pairs[pair];
    }
    if (value >= 10) {
        *--end = digit_pairs[value * 2 + 1];
        *--end = digit_pairs[value * 2];
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

const uint64_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                  100000000, 1000000000, 10000000000, 100000000000,
                                  1000000000000};

// An extended value as its sign and significand * 2^(exponent - 63), the
// significand with its leading bit, which the x87 format keeps.
struct Parts {
    uint64_t significand;
    int exponent;
    bool negative;
    bool normal;  // not zero, subnormal, infinite or NaN
    bool zero;
};

Parts parts_of(long double value) {
    Parts parts{};
    uint16_t sign_and_exponent = 0;
    std::memcpy(&parts.significand, &value, sizeof parts.significand);
    std::memcpy(&sign_and_exponent, reinterpret_cast<const char*>(&value) + 8,
                sizeof sign_and_exponent);
    const int biased = sign_and_exponent & 0x7FFF;
    parts.exponent = biased - 16383;
    parts.negative = (sign_and_exponent & 0x8000) != 0;
    parts.normal = biased != 0 && biased != 0x7FFF && (parts.significand >> 63) != 0;
    parts.zero = biased == 0 && parts.significand == 0;
    return parts;
}

// The value rounded to precision significant digits, ties to the even
// digit, as a whole number of precision digits, with the decimal exponent
// of its first digit; false when the way below cannot tell.
//
// Why it is exact.  The value is M * 2^E with M a 64-bit whole number
// (the extended significand) and E = e - 63 < 0.  To round it to P
// significant digits with its first digit worth 10^X is to round
// M * 10^p * 2^E to a whole number, p = P - 1 - X.  For P <= 9 and
// X >= -4, p <= 12, so M * 10^p < 2^64 * 2^40 fits 128 bits, and the
// shift by -E <= 77 and its remainder are exact: the quotient is the digits
// truncated, the remainder against half a unit decides the rounding, ties
// to the even digit, as printf's %Le does in the default rounding mode.
bool round_to_digits(const Parts& parts, int precision, uint64_t& digits, int& exponent) {
    const int shift = 63 - parts.exponent;  // 34 to 77 for values from 2^-14 to 2^30
    // floor(e * log10(2)) <= X <= it + 1, with 1233 / 4096 for log10(2): a
    // first try, put right by one either way below.
    exponent = (parts.exponent * 1233) >> 12;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int p = precision - 1 - exponent;
        if (p < 0 || p > 12) return false;
        const uint128 scaled = static_cast<uint128>(parts.significand) * powers_of_ten[p];
        digits = static_cast<uint64_t>(scaled >> shift);
        const uint128 remainder = scaled - (static_cast<uint128>(digits) << shift);
        const uint128 half = static_cast<uint128>(1) << (shift - 1);
        if (remainder > half || (remainder == half && (digits & 1) != 0)) ++digits;
        if (digits >= powers_of_ten[precision]) {
            ++exponent;  // X was low, or the rounding carried into a new digit
        } else if (digits < powers_of_ten[precision - 1]) {
            --exponent;
        } else {
            return true;
        }
    }
    return false;
}

// The plain form of a normal value from 10^-4 up to 10^9 at most 9
// digits, into buffer: every bin centre of a .dad file at the usual rates.
// Gives its length, or 0 when the value needs the exponent form or another
// way.
size_t plain_form(const Parts& parts, int precision, char* buffer) {
    constexpr int largest_precision = 9;
    // 2^-14 to 2^30 holds 10^-4 to 10^9; what lies beyond them in it shows
    // as an exponent of the exponent form below.
    if (!parts.normal || parts.exponent < -14 || parts.exponent > 29 || precision > largest_precision)
        return 0;
    uint64_t digits = 0;
    int exponent = 0;
    if (!round_to_digits(parts, precision, digits, exponent)) return 0;
    if (uses_exponent_form(exponent, precision)) return 0;
    char text[24];
    char* const text_end = text + sizeof text;
    const char* first = write_digits(text_end, digits);
    size_t length = 0;
    if (parts.negative) buffer[length++] = '-';
    if (exponent >= 0) {
        const size_t whole = static_cast<size_t>(exponent) + 1;
        for (size_t i = 0; i < whole; ++i) buffer[length++] = first[i];
        buffer[length++] = '.';
        for (const char* c = first + whole; c < text_end; ++c) buffer[length++] = *c;
    } else {
        buffer[length++] = '0';
        buffer[length++] = '.';
        for (int i = 0; i < -exponent - 1; ++i) buffer[length++] = '0';
        for (const char* c = first; c < text_end; ++c) buffer[length++] = *c;
    }
    // Trailing zeros go, and the point when no digit follows it.
    while (buffer[length - 1] == '0') --length;
    if (buffer[length - 1] == '.') --length;
    return length;
}

// The whole number a positive normal value below 10^9 is, if it is one:
// its bits below the binary point are all zero.
bool whole_number(const Parts& parts, uint64_t& whole) {
    if (!parts.normal || parts.negative || parts.exponent < 0 || parts.exponent > 29) return false;
    const int fraction_bits = 63 - parts.exponent;
    if ((parts.significand & ((uint64_t{1} << fraction_bits) - 1)) != 0) return false;
    whole = parts.significand >> fraction_bits;
    return whole < 1000000000;
}

}  // namespace

size_t general_field(char* out, long double value, int width, int precision) {
    // The fixed-size copies below hold the text of at most 9 digits in a
    // field of at most 32: beyond the maxima the field is clamped to them.
    precision = std::clamp(precision, 1, general_field_precision_max);
    width = std::min(width, general_field_width_max);
    // Room for any text the quick ways make, and for a fixed-size copy of
    // it: out holds general_field_room bytes, more than width + 32.
    char buffer[64] = {};
    char* const buffer_end = buffer + 32;
    const char* text = buffer;
    size_t length = 0;
    const Parts parts = parts_of(value);
    uint64_t whole = 0;
    if (parts.zero && !parts.negative) {
        buffer[0] = '0';
        length = 1;
    } else if (precision >= 9 && whole_number(parts, whole)) {
        // A whole number below 10^9 has at most 9 digits, so at 9 or more
        // significant digits the plain form prints it as itself.
        text = write_digits(buffer_end, whole);
        length = static_cast<size_t>(buffer_end - text);
    } else {
        length = plain_form(parts, precision, buffer);
    }
    if (length == 0) {
        // The rest go the slow way.  At up to 9 significant digits its text
        // is at most 17 bytes (sign, digits, point, "e-4951"), so the
        // fixed-size copies below hold it.
        const std::string slow = format_general_printf(value, 0, precision);
        length = slow.size();
        std::memcpy(buffer, slow.data(), length);
        text = buffer;
    }
    // Spaces first, then the text over their right end, each in one copy of
    // a fixed size, which the compiler makes a few moves.
    static const char spaces[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const size_t padding = static_cast<int>(length) < width ? static_cast<size_t>(width) - length : 0;
    std::memcpy(out, spaces, sizeof spaces);
    char chunk[32];
    std::memcpy(chunk, text, sizeof chunk);
    std::memcpy(out + padding, chunk, sizeof chunk);
    return padding + length;
}

std::string format_general(long double value, int width, int precision) {
    // The room general_field needs; other widths and precisions go the
    // slow way, which has no limit.
    if (width > general_field_width_max || precision > general_field_precision_max)
        return format_general_printf(value, width, precision);
    char text[general_field_room];
    return std::string(text, general_field(text, value, width, precision));
}

std::string format_general_printf(long double value, int width, int precision) {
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
