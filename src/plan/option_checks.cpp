#include "plan/option_checks.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/planner/plan_limits.h"

namespace {

// The whole text as a finite double, or false.
bool read_number(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && std::isfinite(value);
}

CLI::Validator number_check(bool (*holds)(double), const char* what) {
    return CLI::Validator(
        [holds, what](std::string& text) -> std::string {
            double value = 0;
            if (!read_number(text, value) || !holds(value)) return std::string("must be ") + what + ", not " + text;
            return "";
        },
        "");
}

}  // namespace

CLI::Validator quiet(CLI::Validator validator) { return validator.description(""); }

const CLI::Validator finite_positive =
    number_check([](double value) { return value > 0; }, "a finite number above 0");

const CLI::Validator finite_not_negative =
    number_check([](double value) { return value >= 0; }, "a finite number of 0 or more");

const CLI::Validator finite_number = number_check([](double) { return true; }, "a finite number");

const CLI::Validator whole_number(
    [](std::string& text) -> std::string {
        errno = 0;
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
            (std::strtoull(text.c_str(), nullptr, 10), errno == ERANGE))
            return "must be a whole number below 2^64, not " + text;
        return "";
    },
    "");

const CLI::Validator power_of_two_points(
    [](std::string& text) -> std::string {
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || errno == ERANGE ||
            !valid_points(value))
            return "must be " + points_range_text() + ", not " + text;
        return "";
    },
    "");
