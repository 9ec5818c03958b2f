#include "binning/accumulator.h"

#include <string>

#include "platform/console.h"
#include "platform/general_format.h"

void print_trace(const char* label, int bin) {
    const int64_t count = bin_tables.harmonic_counts[bin] + bin_tables.im_counts[bin];
    print_out(std::string("\n  ") + label + " Freq = " +
              format_general(static_cast<long double>(bin) * bin_width, 17, 9) +
              ", Bin # = " + std::to_string(bin) + ", Bin count = " + std::to_string(count));
}
