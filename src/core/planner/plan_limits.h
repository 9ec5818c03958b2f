// The limits of a plan, each with its reason, the words that give them,
// and the defaults of what a plan is asked.  The command's options, the
// Python module's keywords, the settings record and the search all check
// against these and build their messages, helps and docstrings from them,
// so that a limit changed here changes everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/converter/daf_reader.h"
#include "core/converter/settings.h"
#include "core/planner/plan_settings.h"

// The FFT length N: a power of two from 2^8 to 2^24.  The top is where the
// proof that whole bins are exact stops (whole_bins.h: a product of order
// up to 20 lies within 2^-25 bins of its whole number for N <= 2^24), and
// the all-tone search's sets grow with N/2 (22 MB a level at 2^24).  The
// bottom is a choice, not a bound of the arithmetic: below 256 points a
// bin at an audio rate is wider than 170 Hz, too coarse to part the tones
// of a test.
constexpr uint32_t points_min = 256;
constexpr uint32_t points_max = 16777216;

// True for a power of two from points_min to points_max.
inline bool valid_points(uint64_t points) {
    return points >= points_min && points <= points_max && (points & (points - 1)) == 0;
}

// "a power of two from 256 to 16777216": the lengths in the words every
// message and help gives them in.
std::string points_range_text();

// Harmonic and IM orders run from 0 (none) to settings_order_max, the 16
// bits a run's settings hold them in, and the first harmonic from
// start_harmonic_min, both the run settings' own (settings.h).  IM orders
// go no higher than the mixing takes:

// Products of all tones go up to order 7: a component holds its terms in
// place, at most one a unit of order (components.h), and the products of
// 50 tones up to order 7 already number 10^10, which only counting them in
// whole bins can take.
constexpr uint16_t all_im_order_max = 7;

// The search's own IM orders.  With products of all tones it keeps the
// sums of up to K - 1 placed tones as sets, which grow with each order
// (1.4 MB a level at 2^20 points and order 5); pairs form every product
// of each bin tried, and the proof that whole bins are exact holds to
// order 20 (whole_bins.h).
constexpr uint16_t search_all_im_order_max = 5;
constexpr uint16_t search_pairs_im_order_max = 20;

// The highest IM order a plan of this mixing takes, and a search of it.
inline uint16_t im_order_max(Mixing mixing) {
    return mixing == Mixing::all ? all_im_order_max : settings_order_max;
}
inline uint16_t search_im_order_max(Mixing mixing) {
    return mixing == Mixing::all ? search_all_im_order_max : search_pairs_im_order_max;
}

// The guard, in bins each side of a tone: far beyond the spread of any
// window a test is read through (a 5-term flat-top spreads 4 bins), so a
// larger one is a slip rather than a plan.
constexpr uint32_t plan_guard_max = 100;

// The tones of a plan, and so the tones a search places and the tone a
// listing is near: what a .daf holds (daf_reader.h), where every plan is
// kept.
constexpr int plan_tones_max = frequency_max;

// The most targets one search takes: the search keeps the tones that
// block a bin as the bits of one 64-bit word.
constexpr size_t search_targets_max = 64;

// The most rows a listing is asked for (components, or hits of a tone): a
// bound on a mistyped count rather than a measured limit; a listing keeps
// up to twice its rows, about 150 bytes each, while it selects.
constexpr size_t rows_max = 100000000;

// The defaults of a request that names none.
constexpr size_t default_max_rows = 100000;      // a listing's rows
constexpr size_t default_hits_shown = 1000;      // the hits a check lists of each tone
constexpr uint64_t search_default_seed = 1;      // a search's tie-breaking seed
constexpr double search_default_time_limit = 10;  // seconds a search takes at most
