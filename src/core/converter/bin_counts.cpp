#include "core/converter/bin_counts.h"

BinTotals count_totals(const int64_t* harmonic_counts, const int64_t* im_counts) {
    BinTotals totals;
    for (int n = 1; n < bin_count; ++n) {
        if (harmonic_counts[n] > 0) {
            ++totals.harmonic_bins;
            totals.harmonic_components += harmonic_counts[n];
        }
        if (im_counts[n] > 0) {
            ++totals.im_bins;
            totals.im_components += im_counts[n];
        }
    }
    return totals;
}
