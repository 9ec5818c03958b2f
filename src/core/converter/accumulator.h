// Counting components in their bins, one at a time.
#pragma once

#include <cstdint>

#include "core/converter/bin_counts.h"
#include "core/converter/bin_rule.h"
#include "core/converter/extended.h"
#include "core/converter/trace.h"

// Counts into two tables of bin_count entries that the caller owns, and
// tells each counted component to trace when trace is set.  Holds no other
// state, so that runs with accumulators of their own never meet.
struct Accumulator {
    long double bin_width;
    int64_t* harmonic_counts;
    int64_t* im_counts;
    TraceSink* trace;  // nullptr: nothing is told

    // Counts a component in bin, which exists, in harmonic_counts (kind 1)
    // or im_counts (kind 2), and tells it to trace with label.
    void count_bin(int bin, ComponentKind kind, ComponentLabel label) {
        if (kind == harmonic_component)
            ++harmonic_counts[bin];
        else
            ++im_counts[bin];
        if (trace != nullptr) tell(bin, kind, label);
    }

    // Counts a component at a bin position, unless it is dropped.
    void count_position(double position, ComponentKind kind, ComponentLabel label) {
        const int bin = position_bin(position);
        if (bin != dropped_bin) count_bin(bin, kind, label);
    }

    // Counts the component in its bin: the nearest to |frequency| /
    // bin_width rounded to a double, halves going up.  A component that
    // fails the range test, or whose position rounds to bin 8192 or 8193,
    // is dropped: no count and nothing told.
    //
    // Inline so that the generator's loops keep the extended argument in a
    // register: passed through memory, it costs more than the whole count.
    void add_component(ComponentLabel label, long double frequency, ComponentKind kind) {
        count_position(bin_position(frequency, bin_width), kind, label);
    }

private:
    void tell(int bin, ComponentKind kind, ComponentLabel label) {
        trace->component({label, kind, bin, static_cast<long double>(bin) * bin_width,
                          harmonic_counts[bin], im_counts[bin]});
    }
};
