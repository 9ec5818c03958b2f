#include "plan/report_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/converter/general_format.h"
#include "core/planner/fft_bins.h"
#include "plan/tone_files.h"
#include "platform/console.h"

namespace {

size_t display_width(const std::string& text) {
    size_t width = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    return width;
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string harmonics_text(const Settings& run) {
    const HarmonicSeries series = harmonic_series(run);
    if (!series.holds(series.first)) return "no harmonics";
    return std::string(run.odd_harmonic_order != 0 ? "odd harmonics " : "harmonics ") +
           std::to_string(series.first) + " to " + std::to_string(series.order);
}

}  // namespace

Table::Table(std::vector<bool> right) : right_(std::move(right)), widths_(right_.size(), 0) {}

void Table::add(std::vector<std::string> cells) {
    for (size_t i = 0; i < cells.size(); ++i) widths_[i] = std::max(widths_[i], display_width(cells[i]));
    rows_.push_back(std::move(cells));
}

std::string Table::row(size_t index, const std::string& indent) const {
    std::string line = indent;
    const std::vector<std::string>& cells = rows_[index];
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string padding(widths_[i] - display_width(cells[i]), ' ');
        if (i > 0) line += "  ";
        line += right_[i] ? padding + cells[i] : cells[i] + (i + 1 < cells.size() ? padding : "");
    }
    return line + "\n";
}

std::string dump(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string csv_row(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i > 0 ? "," : "") + csv_field(cells[i]);
    return line + "\r\n";
}

std::string tone_number(long double value) { return exact_decimal(static_cast<double>(value)); }

namespace {

__extension__ typedef unsigned __int128 uint128;

constexpr int component_digits = 12;

const uint64_t powers_of_ten[] = {1,
                                  10,
                                  100,
                                  1000,
                                  10000,
                                  100000,
                                  1000000,
                                  10000000,
                                  100000000,
                                  1000000000,
                                  10000000000,
                                  100000000000,
                                  1000000000000,
                                  10000000000000,
                                  100000000000000,
                                  1000000000000000,
                                  10000000000000000,
                                  100000000000000000,
                                  1000000000000000000,
                                  10000000000000000000u};

// A positive normal value rounded to 12 significant digits, ties to the
// even digit, as a whole number of 12 digits with the decimal exponent X
// of its first digit; false where this way cannot tell.
//
// Why it is exact.  The value is M * 2^(e - 63), M its 64-bit significand.
// Rounded to 12 digits with its first digit worth 10^X it is M * 10^p *
// 2^(e - 63) rounded to a whole number, p = 11 - X.  For X from -8 to 11
// (values from 10^-8 up to 10^12), p runs from 0 to 19: M * 10^p < 2^64 *
// 2^63.2 fits 128 bits, and the shift by 63 - e (24 to 90) and what it
// drops are exact, so the quotient is the digits cut short and the rest
// against half a unit decides the rounding: the one rounding of the
// exact value that printf's %Le makes in the default rounding mode.
bool twelve_digits(long double value, uint64_t& digits, int& exponent) {
    uint64_t significand = 0;
    uint16_t sign_and_exponent = 0;
    std::memcpy(&significand, &value, sizeof significand);
    std::memcpy(&sign_and_exponent, reinterpret_cast<const char*>(&value) + 8, sizeof sign_and_exponent);
    const int biased = sign_and_exponent & 0x7FFF;
    if ((sign_and_exponent & 0x8000) != 0 || biased == 0 || biased == 0x7FFF || (significand >> 63) == 0) return false;
    const int e = biased - 16383;
    if (e < -27 || e > 39) return false;
    const int shift = 63 - e;
    // floor(e * log10(2)) <= X <= it + 1, with 1233 / 4096 for log10(2): a
    // first try, put right by one either way below.
    exponent = (e * 1233) >> 12;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int p = component_digits - 1 - exponent;
        if (p < 0 || p > 19) return false;
        const uint128 scaled = static_cast<uint128>(significand) * powers_of_ten[p];
        digits = static_cast<uint64_t>(scaled >> shift);
        const uint128 rest = scaled - (static_cast<uint128>(digits) << shift);
        const uint128 half = static_cast<uint128>(1) << (shift - 1);
        if (rest > half || (rest == half && (digits & 1) != 0)) ++digits;
        if (digits >= powers_of_ten[component_digits])
            ++exponent;  // X was low, or the rounding carried into a new digit
        else if (digits < powers_of_ten[component_digits - 1])
            --exponent;
        else
            return true;
    }
    return false;
}

}  // namespace

size_t component_number_into(char* out, long double value) {
    uint64_t digits = 0;
    int exponent = 0;
    // format_general's forms, by its rule: the exponent form below 10^-4
    // (at 12 digits, or from 10^12, which goes the slow way); trailing
    // zeros dropped, and a point with no digit after it.
    if (!twelve_digits(value, digits, exponent)) {
        const std::string slow = format_general(value, 0, component_digits);
        std::memcpy(out, slow.data(), std::min(slow.size(), number_room));
        return std::min(slow.size(), number_room);
    }
    char text[component_digits];
    for (int i = component_digits - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int last = component_digits;  // the digits shown: trailing zeros go
    while (last > 1 && text[last - 1] == '0') --last;
    char* o = out;
    if (exponent < -4) {
        *o++ = text[0];
        if (last > 1) {
            *o++ = '.';
            for (int i = 1; i < last; ++i) *o++ = text[i];
        }
        const int size = -exponent;  // 5 to 8: three digits
        *o++ = 'e';
        *o++ = '-';
        *o++ = '0';
        *o++ = static_cast<char>('0' + size / 10);
        *o++ = static_cast<char>('0' + size % 10);
    } else if (exponent >= 0) {
        const int whole = exponent + 1;
        for (int i = 0; i < whole; ++i) *o++ = text[i];
        if (last > whole) {
            *o++ = '.';
            for (int i = whole; i < last; ++i) *o++ = text[i];
        }
    } else {
        *o++ = '0';
        *o++ = '.';
        for (int i = 0; i < -exponent - 1; ++i) *o++ = '0';
        for (int i = 0; i < last; ++i) *o++ = text[i];
    }
    return static_cast<size_t>(o - out);
}

std::string component_number(long double value) {
    char text[number_room];
    return std::string(text, component_number_into(text, value));
}

size_t json_number_into(char* out, double value) {
    // What the serializer of dump() does with a finite double, into the
    // same 64 bytes.
    if (!std::isfinite(value)) {
        std::memcpy(out, "null", 4);
        return 4;
    }
    return static_cast<size_t>(nlohmann::detail::to_chars(out, out + number_room, value) - out);
}

std::string describe_settings(const PlanSettings& plan) {
    const Spectrum spectrum(plan);
    std::string text = "rate " + format_general(plan.run.sample_rate, 0, 10) + " Hz, " +
                       std::to_string(plan.points) + " points, bin width " +
                       format_general(spectrum.bin_width(), 0, 10) + " Hz, " + harmonics_text(plan.run) + ", ";
    if (plan.run.im_order < 2)
        text += "no IM products";
    else
        text += "IM order " + std::to_string(plan.run.im_order) +
                (plan.mixing == Mixing::all ? " of all tones" : " of pairs");
    if (plan.mixing == Mixing::pairs && plan.three_tone) text += ", three-tone products";
    if (plan.fold) text += ", folded";
    return text + ", guard " + std::to_string(plan.guard) + (plan.guard == 1 ? " bin" : " bins");
}

json settings_json(const PlanSettings& plan) {
    return {{"rate_hz", static_cast<double>(plan.run.sample_rate)},
            {"points", plan.points},
            {"bin_width_hz", static_cast<double>(Spectrum(plan).bin_width())},
            {"harmonics", plan.run.harmonic_order},
            {"odd_harmonics", plan.run.odd_harmonic_order},
            {"start", plan.run.start_harmonic},
            {"im", plan.run.im_order},
            {"mixing", mixing_name(plan.mixing)},
            {"three_tone", plan.three_tone},
            {"fold", plan.fold},
            {"guard", plan.guard}};
}

Spelling text_spelling() { return locale_is_utf8() ? Spelling::unicode : Spelling::ascii; }

json component_json(const PlanComponent& c) {
    json terms = json::array();
    for (const Term& term : c)
        terms.push_back({{"tone", term.tone},
                         {"name", tone_name(static_cast<size_t>(term.tone))},
                         {"multiplier", shown_multiplier(c, term)}});
    return {{"expression", expression(c)},
            {"terms", terms},
            {"order", c.order},
            {"frequency_hz", static_cast<double>(std::fabs(c.value))},
            {"bin", c.bin}};
}
