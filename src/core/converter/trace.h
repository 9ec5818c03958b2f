// What a run tells, as it goes, to a caller that watches it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/converter/bin_counts.h"
#include "core/converter/extended.h"

enum class Section { fundamentals, odd_harmonics, harmonics, im_products };

// Which component it is: with kind harmonic_component, the fundamental
// (m 1) or the harmonic m; with kind im_component, the product m*F1 + n*F2,
// or m*F1 - n*F2 for a difference, of the pair just told.
struct ComponentLabel {
    uint32_t m = 1;
    uint32_t n = 0;
    bool difference = false;
};

// One component just counted.
struct CountedComponent {
    ComponentLabel label;
    ComponentKind kind;
    int bin;
    long double centre;      // bin * bin_width, the bin's centre frequency
    int64_t harmonic_count;  // the bin's counts, this component included
    int64_t im_count;
};

// Receives the events of one run, in the run's order, on the thread that
// runs it.  section comes for every section the settings ask for, traced or
// not; the others only when the settings ask for the verbose trace.
// Components that are dropped (beyond the spectrum) are never told.
class TraceSink {
public:
    virtual ~TraceSink() = default;
    // A section starts: fundamentals, the odd harmonics or else the
    // harmonics, and the IM products, in this order, each when it runs.
    virtual void section(Section) {}
    // In a fundamentals or harmonics section, before the tone's components:
    // the tone's index in the list (0 for the first) and its frequency.
    virtual void input_frequency(size_t /*index*/, long double /*frequency*/) {}
    // In the IM section, before the pair's products: the indices of its two
    // tones, first < second, and their frequencies.
    virtual void input_pair(size_t /*first*/, size_t /*second*/, long double, long double) {}
    virtual void component(const CountedComponent&) {}
};
