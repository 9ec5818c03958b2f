#include "audio/order_levels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

constexpr OrderMask even_orders = 0x5555555555555555ull & ~OrderMask{1};  // bits 2, 4, ...
constexpr OrderMask odd_orders = 0xAAAAAAAAAAAAAAAAull;                   // bits 1, 3, ...

uint32_t lowest(OrderMask mask) {
    uint32_t o = 0;
    while (o < 64 && (mask & (OrderMask{1} << o)) == 0) ++o;
    return o;
}

struct Sums {
    double power = 0;
    double noise = 0;
    int64_t bins = 0;
    int64_t shared = 0;
    int64_t higher = 0;
    OrderMask higher_orders = 0;
};

}  // namespace

OrderLevels measure_order_levels(const PlanSettings& plan, const MeasuredSpectrum& spectrum,
                                 const std::vector<double>& noise_power, const std::set<int64_t>& tone_bins,
                                 double tone_power, const BinOrders& planned, const BinOrders& doubled) {
    OrderLevels levels;
    const bool noise_known = !noise_power.empty();
    const bool higher_known = doubled.problem == ComponentProblem::none && !doubled.components.empty();
    const PlanSettings twice = doubled_orders(plan);
    levels.sharing.known = higher_known;
    levels.sharing.harmonic_order = std::max(twice.run.harmonic_order, twice.run.odd_harmonic_order);
    levels.sharing.im_order = twice.run.im_order;
    std::map<uint32_t, Sums> sums;
    for (size_t b = 1; b < planned.components.size(); ++b) {
        if (planned.components[b] == 0 || tone_bins.count(static_cast<int64_t>(b)) > 0) continue;
        const OrderMask mine = planned.harmonics[b] | planned.products[b];
        const uint32_t order = lowest(mine);
        Sums& sum = sums[order];
        const int64_t bin = static_cast<int64_t>(b);
        sum.power += spectrum.power(bin);
        if (noise_known) sum.noise += noise_power[b];
        ++sum.bins;
        if ((mine & ~order_bit(order)) != 0) ++sum.shared;
        if (!higher_known) continue;
        const OrderMask all = doubled.harmonics[b] | doubled.products[b];
        if (doubled.components[b] > planned.components[b]) {
            ++sum.higher;
            // The orders of the doubled census the plan does not form.
            sum.higher_orders |= (doubled.harmonics[b] & ~planned.harmonics[b]) |
                                 (doubled.products[b] & ~planned.products[b]);
        }
        if ((all & even_orders) != 0 && (all & odd_orders) != 0) {
            ++levels.sharing.even_odd_bins;
            levels.sharing.even_odd_orders |= all;
        }
    }
    for (const auto& [order, sum] : sums) {
        OrderLevel level;
        level.order = order;
        level.level_db = power_dbfs(sum.power / tone_power);
        level.bins = sum.bins;
        level.noise_db = noise_known ? power_dbfs(sum.noise / tone_power) : nan_value;
        level.less_noise_db =
            noise_known ? power_dbfs(std::max(sum.power - sum.noise, 0.0) / tone_power) : nan_value;
        level.at_noise = noise_known && !(sum.power > sum.noise * std::pow(10.0, at_noise_db / 10));
        level.shared_bins = sum.shared;
        level.shared_with_higher = higher_known ? sum.higher : -1;
        level.higher_orders = sum.higher_orders;
        levels.orders.push_back(level);
    }
    return levels;
}

std::string order_list(OrderMask orders) {
    std::vector<uint32_t> list;
    for (uint32_t o = 0; o < 64; ++o)
        if ((orders & (OrderMask{1} << o)) != 0) list.push_back(o);
    std::string text;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) text += i + 1 == list.size() ? " and " : ", ";
        text += std::to_string(list[i]) + (list[i] == order_mask_top ? " and up" : "");
    }
    return text;
}
