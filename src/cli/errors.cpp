#include "cli/errors.h"

#include "cli/program_name.h"
#include "cli/usage.h"
#include "platform/console.h"

namespace {

const char* const error_messages[] = {
    "cannot open input file",
    "cannot open output file",
    "error writing output file",
    "buffer not big enough to hold input record",
    "End of data in input file encountered too early",
    "Adjusted input frequency exceeds Nyquist limit",
    "Memory allocation (Calloc) failed - Not enough memory available.",
    "Memory allocation (Halloc) failed - Not enough memory available.",
    "Rate not understood",
    "Rate must be greater than zero",
    "Maximum of 50 Input Frequencies Exceeded",
    "/D must be followed by a number for maximum harmonic (0=none) to calculate",
    "/S must be followed by a number for starting harmonic to calculate",
    "/I must be followed by a number for maximum order IM (0=none) to calculate",
};

constexpr int error_count = sizeof error_messages / sizeof error_messages[0];

// A missing or unreadable input must not end with the status of success.
constexpr int unreadable_input_status = 14;

}  // namespace

int exit_status(int code) {
    if (code == cannot_open_input) return unreadable_input_status;
    return code & 0xFF;
}

int fail(const Failure& failure) {
    if (failure.code < 0 || failure.code >= error_count) {
        if (failure.invalid_letter != 0)
            print_out(std::string("\nInvalid option: ") + failure.invalid_letter + "\n");
        print_usage();
        return exit_status(usage_error);
    }
    if (!failure.echo.empty()) print_err("\n" + failure.echo);
    print_err(std::string("\a\n") + program_name + ": " + error_messages[failure.code] + ".\n");
    return exit_status(failure.code);
}
