#include "cli/console_trace.h"

#include <string>

#include "core/general_format.h"
#include "platform/console.h"

namespace {

// The heading of each section, in the order of Section.
const char* const headings[] = {
    "\n\nFundamentals:",
    "\n\nOdd Harmonics:",
    "\n\nHarmonics:",
    "\n\nIM Products:",
};

std::string field(long double value) { return format_general(value, 17, 9); }

}  // namespace

void ConsoleTrace::section(Section section) { print_out(headings[static_cast<int>(section)]); }

void ConsoleTrace::input_frequency(long double frequency) {
    print_out("\nInput freq = " + field(frequency));
}

void ConsoleTrace::input_pair(long double first, long double second) {
    print_out("\nInput freqs = " + field(first) + " + " + field(second));
}

void ConsoleTrace::component(const CountedComponent& component) {
    std::string line = "\n  ";
    line += label_text(component);
    line += " Freq = " + field(component.centre) + ", Bin # = " + std::to_string(component.bin) +
            ", Bin count = " + std::to_string(component.harmonic_count + component.im_count);
    print_out(line);
}
