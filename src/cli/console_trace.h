// The console text of a run's sections and of its verbose trace.
#pragma once

#include <cstddef>
#include <string>

#include "core/converter/trace.h"

// Prints on standard output each section's heading and, in verbose mode,
// "\nInput freq = %17.9Lg", "\nInput freqs = %17.9Lg + %17.9Lg" and, for
// each counted component,
// "\n  %s Freq = %17.9Lg, Bin # = %d, Bin count = %d" with its label, its
// bin's centre, its bin and the bin's count of both kinds.
class ConsoleTrace : public TraceSink {
public:
    void section(Section section) override;
    void input_frequency(size_t index, long double frequency) override;
    void input_pair(size_t first, size_t second, long double first_frequency,
                    long double second_frequency) override;
    void component(const CountedComponent& component) override;
};

// The label as the verbose trace prints it: "" for a fundamental, "%2uH"
// for a harmonic (" 2H"), "%uF1 + %uF2 " or "%uF1 - %uF2 " for an IM
// product.
std::string label_text(const CountedComponent& component);
