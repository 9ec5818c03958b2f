#include "binning/accumulator.h"

#include <cmath>
#include <string>

#include "cli/settings.h"
#include "platform/console.h"
#include "platform/general_format.h"

namespace {

// Half a bin above the Nyquist bin; exact in both precisions.
constexpr long double range_limit = 8192.5L;

void print_trace(const char* label, int bin) {
    const int64_t count = bin_tables.harmonic_counts[bin] + bin_tables.im_counts[bin];
    print_out(std::string("\n  ") + label + " Freq = " +
              format_general(static_cast<long double>(bin) * bin_width, 17, 9) +
              ", Bin # = " + std::to_string(bin) + ", Bin count = " + std::to_string(count));
}

}  // namespace

bool passes_range_test(long double frequency) {
    return std::fabs(frequency) / bin_width < range_limit;
}

void add_component(const char* label, long double frequency, ComponentKind kind) {
    const long double quotient = std::fabs(frequency) / bin_width;
    if (!(quotient < range_limit)) return;
    // The bin position is the quotient rounded to a double; a quotient just
    // below a half can round up to it and so go to the bin above.
    const double position = static_cast<double>(quotient);
    // The bin is the integer part of the exact sum position + 0.5, worked out
    // from the whole and fractional parts of the position: for 0 <= position
    // < 2^14 the truncation and the subtraction are exact in double
    // arithmetic, so nothing is rounded (a rounded sum in double precision
    // would put 0.5 - 2^-54 into bin 1).
    const int whole_part = static_cast<int>(position);
    const int bin = whole_part + (position - whole_part >= 0.5 ? 1 : 0);
    // Positions from 8191.5 on would go to bins 8192 and 8193, which do not
    // exist.
    if (bin >= bin_count) return;
    if (kind == harmonic_component)
        ++bin_tables.harmonic_counts[bin];
    else
        ++bin_tables.im_counts[bin];
    if (settings.verbose) print_trace(label, bin);
}
