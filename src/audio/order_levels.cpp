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
    OrderMask shared_orders = 0;
    int64_t higher = 0;
    OrderMask higher_orders = 0;
    OrderMask higher_harmonics = 0;
    OrderMask higher_products = 0;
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
        if ((mine & ~order_bit(order)) != 0) {
            ++sum.shared;
            sum.shared_orders |= mine & ~order_bit(order);
        }
        if (!higher_known) continue;
        const OrderMask all = doubled.harmonics[b] | doubled.products[b];
        if (doubled.components[b] > planned.components[b]) {
            ++sum.higher;
            // The orders of the doubled census the plan does not form.
            sum.higher_harmonics |= doubled.harmonics[b] & ~planned.harmonics[b];
            sum.higher_products |= doubled.products[b] & ~planned.products[b];
            sum.higher_orders = sum.higher_harmonics | sum.higher_products;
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
        level.shared_orders = sum.shared_orders;
        level.shared_with_higher = higher_known ? sum.higher : -1;
        level.higher_orders = sum.higher_orders;
        level.higher_harmonics = sum.higher_harmonics;
        level.higher_products = sum.higher_products;
        levels.orders.push_back(level);
    }
    return levels;
}

std::string order_list(OrderMask orders) {
    std::vector<uint32_t> list;
    for (uint32_t o = 0; o < 64; ++o)
        if ((orders & (OrderMask{1} << o)) != 0) list.push_back(o);
    // Runs of consecutive orders, each as its ends when three or longer.
    std::vector<std::string> parts;
    const auto word = [](uint32_t o) { return std::to_string(o) + (o == order_mask_top ? " and up" : ""); };
    for (size_t i = 0; i < list.size();) {
        size_t j = i;
        while (j + 1 < list.size() && list[j + 1] == list[j] + 1) ++j;
        if (j - i >= 2) {
            parts.push_back(word(list[i]) + " to " + word(list[j]));
        } else {
            for (size_t k = i; k <= j; ++k) parts.push_back(word(list[k]));
        }
        i = j + 1;
    }
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

std::string higher_words(const OrderLevel& level) {
    const auto several = [](OrderMask mask) { return (mask & (mask - 1)) != 0; };
    std::string text;
    if (level.higher_harmonics != 0)
        text = (several(level.higher_harmonics) ? "harmonics " : "harmonic ") + order_list(level.higher_harmonics);
    if (level.higher_products != 0)
        text += std::string(text.empty() ? "" : " and ") + "IM products of order" +
                (several(level.higher_products) ? "s " : " ") + order_list(level.higher_products);
    return text;
}

bool shares_other_parity(const OrderLevel& level) {
    const OrderMask others = (level.order % 2 == 0 ? odd_orders : even_orders) & ~order_bit(order_mask_top);
    return ((level.shared_orders | level.higher_orders) & others) != 0;
}
