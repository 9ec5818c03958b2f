// The levels of the plan's orders, each saying what it holds: its power,
// the noise expected in its bins and the power without it, and how many
// of its bins other orders share, among the plan's and among the orders
// above them.
//
// A bin's power is the sum of what every component in it made, and the
// noise left in the average.  Each bin, DC and the tones' bins aside, is
// given to the lowest order in it, and an order's figure is the power of
// its bins over the tones' total power: an order's figure can therefore
// hold another's.  A perfectly odd device makes no even orders, yet the
// bins of order 2 of a multitone also receive its orders 3, 5 and 7
// wherever their sums coincide, and the noise.  The fields below say so:
// the noise expected (the sum of the bins' noise powers), the figure less
// it, whether the figure is within 3 dB of its noise, the bins shared with
// another of the plan's orders, and those that orders above the plan's,
// up to twice them, also reach (bin_orders.h's doubled_orders: the census
// of the doubled plan counts more components in such a bin than the
// plan's).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "audio/bin_levels.h"
#include "core/planner/bin_orders.h"
#include "core/planner/plan_settings.h"

// An order is at its noise when its power stands less than this many dB
// above the noise expected in its bins: within twice it.
constexpr double at_noise_db = 3;

struct OrderLevel {
    uint32_t order = 0;
    double level_db = 0;   // its bins' power over the tones' total, in dB
    int64_t bins = 0;
    // The noise expected in its bins, on the same reference; NaN when the
    // noise is not known (fewer than two periods).
    double noise_db = 0;
    // The level with that noise taken away: minus infinity when none is
    // left, NaN when the noise is not known.
    double less_noise_db = 0;
    bool at_noise = false;
    // Of its bins, those that also hold another of the plan's orders, and
    // which orders those are.
    int64_t shared_bins = 0;
    OrderMask shared_orders = 0;
    // Those that orders above the plan's, up to twice them, also reach;
    // -1 when the census of those orders could not be taken.
    int64_t shared_with_higher = 0;
    OrderMask higher_orders = 0;     // which orders those are: of harmonics and of IM products
    OrderMask higher_harmonics = 0;  // the harmonics' orders among them
    OrderMask higher_products = 0;   // the IM products' orders
};

struct OrderSharing {
    // Whether the census of the doubled orders was taken (it is not when
    // it would pass the census's limits).
    bool known = false;
    uint32_t harmonic_order = 0;  // the doubled plan's highest harmonic
    uint32_t im_order = 0;        // and IM order
    // Bins, DC and the tones' aside, where an even and an odd order land
    // together, orders up to twice the plan's counted.
    int64_t even_odd_bins = 0;
    OrderMask even_odd_orders = 0;  // the orders in those bins
};

struct OrderLevels {
    std::vector<OrderLevel> orders;  // ascending
    OrderSharing sharing;
};

// The orders of the plan's bins.  planned: take_bin_orders of the plan;
// doubled: of doubled_orders(plan), its problem when it could not be
// taken.  noise_power: bins 0 .. N/2 in the spectrum's convention, or
// empty when unknown.  tone_power: the tones' total, above 0.
OrderLevels measure_order_levels(const PlanSettings& plan, const MeasuredSpectrum& spectrum,
                                 const std::vector<double>& noise_power, const std::set<int64_t>& tone_bins,
                                 double tone_power, const BinOrders& planned, const BinOrders& doubled);

// "5 and 7", "3, 5 and 7", "4 to 6": the orders of a mask, as words, a run
// of three or more as its ends.
std::string order_list(OrderMask orders);

// "harmonics 6 to 10 and IM products of orders 4 to 6": what reaches an
// order's bins from above the plan.
std::string higher_words(const OrderLevel& level);

// Whether orders of the other parity than the order's (odd ones in an even
// order's bins, or even ones in an odd order's) land in its bins, of the
// plan's or of those above: what an even figure of an odd device holds.
bool shares_other_parity(const OrderLevel& level);
