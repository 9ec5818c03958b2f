#include "cli/console_trace.h"

#include <cstdio>
#include <string>

#include "core/converter/general_format.h"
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

void ConsoleTrace::input_frequency(size_t, long double frequency) {
    print_out("\nInput freq = " + field(frequency));
}

void ConsoleTrace::input_pair(size_t, size_t, long double first_frequency,
                              long double second_frequency) {
    print_out("\nInput freqs = " + field(first_frequency) + " + " + field(second_frequency));
}

void ConsoleTrace::component(const CountedComponent& component) {
    std::string line = "\n  ";
    line += label_text(component);
    line += " Freq = " + field(component.centre) + ", Bin # = " + std::to_string(component.bin) +
            ", Bin count = " + std::to_string(component.harmonic_count + component.im_count);
    print_out(line);
}

std::string label_text(const CountedComponent& component) {
    const ComponentLabel& label = component.label;
    // Room for the longest label, "65534F1 + 65534F2 ".
    char text[32] = "";
    if (component.kind == harmonic_component) {
        if (label.m != 1) std::snprintf(text, sizeof text, "%2uH", static_cast<unsigned>(label.m));
    } else {
        std::snprintf(text, sizeof text, label.difference ? "%uF1 - %uF2 " : "%uF1 + %uF2 ",
                      static_cast<unsigned>(label.m), static_cast<unsigned>(label.n));
    }
    return text;
}
