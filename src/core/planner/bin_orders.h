// Which orders land in each bin of a plan: the census (component_census.h)
// told by order, so that a measured bin can say what it holds.
//
// A bin's measured power is the sum of what every component in it made.
// The analysis gives each bin to the lowest order in it; these masks say
// what else shares it, among the plan's orders and, taken again with the
// orders doubled (doubled_orders), among orders the plan stops short of.
// The counts are the census's own, taken the same way (visiting, or in
// whole bins for all mixing of tones on bin centres), so that a bin holds
// here exactly what the census counts in it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/planner/components.h"
#include "core/planner/plan_settings.h"

// Orders from 1 to 63 each have their bit; a higher order sets bit 63.
using OrderMask = uint64_t;
constexpr uint32_t order_mask_top = 63;
inline OrderMask order_bit(uint32_t order) { return OrderMask{1} << (order < order_mask_top ? order : order_mask_top); }

struct BinOrders {
    ComponentProblem problem = ComponentProblem::none;
    // For bins 0 .. N/2 - 1: the orders of the tones (1) and harmonics,
    // and those of the IM products, that land in the bin; and how many
    // components do, tones included.
    std::vector<OrderMask> harmonics;
    std::vector<OrderMask> products;
    std::vector<int64_t> components;
};

// The orders in every bin of the plan's components.  On a problem (the
// census's) the vectors are empty.  Pure.
BinOrders take_bin_orders(const PlanSettings& plan, const std::vector<long double>& tones);

// The plan with its harmonic and IM orders doubled: harmonics (or odd
// harmonics) up to twice the highest, IM products up to twice the order,
// each no further than the settings and the mixing allow (plan_limits.h).
// What a device whose distortion goes on past the plan's orders puts in
// the same spectrum, at the least.
PlanSettings doubled_orders(const PlanSettings& plan);

// The harmonic orders the plan itself forms, as a mask: those of its
// harmonic series (tones, order 1, included).
OrderMask plan_harmonic_orders(const PlanSettings& plan);
// Its IM orders, 2 to the plan's.
OrderMask plan_product_orders(const PlanSettings& plan);
