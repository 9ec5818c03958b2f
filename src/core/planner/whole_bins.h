// Components of tones on bin centres, counted in whole bins: the rule that
// takes a whole-bin value to its bin, the harmonics a tone has, and why
// the whole-bin count agrees with forming every component in extended
// precision.
//
// Why a component of tones on bin centres is a whole number of bins.  Let
// w = rate / N, exact since N is a power of two, and let each tone sit on
// the double c_i nearest to b_i * w (Spectrum::centre), with 1 <= b_i <
// N/2 <= 2^23.  The product b_i * w rounds once in extended precision and
// once more to a double, so c_i = b_i * w * (1 + e_i) with |e_i| < 2^-52.99,
// as long as c_i is a normal double (rate / N >= 2^-1022).
//
// A component sum k_i * c_i of at most 7 terms with q = sum |k_i| <= 20,
// formed in extended precision in any order, is exact in each product
// (|k_i| <= 20 takes 5 bits, c_i 53, and the significand holds 64) and
// rounds at each of its at most 6 additions by at most 2^-64 of a partial
// sum, which is at most S = sum |k_i| * c_i < q * (N/2) * w * (1 + 2^-52).
// So it lies within q * (N/2) * w * (2^-52.99 + 2^-61.4) of x * w, where x =
// sum k_i * b_i is a whole number.  Taking |f| is exact, and so is folding
// (fmod, and rate - r by Sterbenz's lemma), which moves the value by a
// whole number of rates = N * w and so keeps its distance from the folded
// x * w (folding is 1-Lipschitz).  The division by w rounds by at most 2^-64
// of a quotient below q * N/2, and rounding the quotient to a double cannot
// carry it past the whole number it is near (a double, below 2^53).  The
// position therefore lies within
//
//     delta <= q * 2^23 * (2^-52.99 + 2^-61.4) + 20 * 2^23 * 2^-64 < 2^-25
//
// of the folded |x| for q <= 20 and N <= 2^24.  A harmonic h * c_i is one
// product rounded once (h takes up to 16 bits): delta < 2^16 * 2^23 *
// 2^-52.98 < 2^-13 for every h up to 65535.  Either way the position is
// far from every half, so the bin rule of Spectrum::bin_of gives exactly
// the bin that whole_bin_of below gives for x: bin 0 for x folded onto 0
// (its position is below 0.5), bins up to N/2 - 1 as they are, and none for
// N/2 or beyond (position above N/2 - 0.5).  The search counts on bin
// numbers alone; its sets are checked once more by forming every component
// in extended precision, and the census of a plan counts all-tone products
// of up to 7 terms this way (whole_bin_products.h).
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/planner/fft_bins.h"

// The bins of a spectrum in whole-number arithmetic.
struct WholeBins {
    int64_t points;  // N
    bool fold;

    // The highest bin a tone or a component can occupy: N/2 - 1.
    int64_t last() const { return points / 2 - 1; }

    // The bin of a component whose value is x bins (of either sign), or
    // no_bin: |x|, folded to |x| mod N and then N - r above N/2 when
    // folding; N/2 (Nyquist) and, unfolded, anything beyond it is dropped.
    int64_t bin_of(int64_t x) const {
        int64_t magnitude = x < 0 ? -x : x;
        if (fold) {
            magnitude %= points;
            if (magnitude > points / 2) magnitude = points - magnitude;
        }
        return magnitude < points / 2 ? magnitude : no_bin;
    }
};
