// The console text of a run's sections and of its verbose trace.
#pragma once

#include "core/trace.h"

// Prints on standard output each section's heading and, in verbose mode,
// "\nInput freq = %17.9Lg", "\nInput freqs = %17.9Lg + %17.9Lg" and, for
// each counted component,
// "\n  %s Freq = %17.9Lg, Bin # = %d, Bin count = %d" with its label, its
// bin's centre, its bin and the bin's count of both kinds.
class ConsoleTrace : public TraceSink {
public:
    void section(Section section) override;
    void input_frequency(long double frequency) override;
    void input_pair(long double first, long double second) override;
    void component(const CountedComponent& component) override;
};
