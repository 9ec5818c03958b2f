#include "binning/totals.h"

#include <string>

#include "binning/bin_tables.h"
#include "platform/console.h"

void print_bin_totals() {
    int64_t harmonic_bins = 0, harmonic_components = 0, im_bins = 0, im_components = 0;
    for (int n = 1; n < bin_count; ++n) {
        if (bin_tables.harmonic_counts[n] > 0) {
            ++harmonic_bins;
            harmonic_components += bin_tables.harmonic_counts[n];
        }
        if (bin_tables.im_counts[n] > 0) {
            ++im_bins;
            im_components += bin_tables.im_counts[n];
        }
    }
    using std::to_string;
    print_out("\n" + to_string(harmonic_bins) + " Fundamental & Harmonic Bins filled with " +
              to_string(harmonic_components) + " components.");
    print_out("\n" + to_string(im_bins) + " IM Bins filled with " + to_string(im_components) +
              " components.");
    print_out("\n" + to_string(harmonic_bins + im_bins) + " Total Bins filled with " +
              to_string(harmonic_components + im_components) + " components.\n");
}
