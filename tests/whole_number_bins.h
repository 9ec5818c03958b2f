// The tests' own rule for where a whole-number sum of bins lands, written
// apart from the library's, for the references that the census and the
// orders in each bin are held to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/planner/fft_bins.h"

// The bin of x (a sum of whole bins): its magnitude, folded into 0 .. N/2
// when the spectrum folds; no_bin beyond the Nyquist bin otherwise.
inline int64_t integer_bin(int64_t x, const Spectrum& spectrum) {
    int64_t magnitude = std::llabs(x);
    if (spectrum.fold) {
        magnitude %= spectrum.points;
        magnitude = std::min<int64_t>(magnitude, spectrum.points - magnitude);
    }
    return magnitude < spectrum.bins() ? magnitude : no_bin;
}
