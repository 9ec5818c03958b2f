#include "core/product_board.h"

#include <algorithm>
#include <cstdlib>

namespace {

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

}  // namespace

ProductBoard::ProductBoard(const PlanSettings& plan, int tones, bool keep_levels,
                           size_t memory_limit)
    : spectrum_{plan.points, plan.fold},
      last_bin_(spectrum_.last()),
      guard_(std::min<int64_t>(plan.guard, spectrum_.last() + 1)),
      harmonics_(harmonic_series(plan.run)),
      im_order_(plan.run.im_order),
      keep_levels_(keep_levels),
      memory_limit_(memory_limit),
      levels_(keep_levels ? 1 : 2),
      near_(static_cast<size_t>(last_bin_ + 1), 0) {
    bins_.reserve(static_cast<size_t>(tones));
    const size_t orders = static_cast<size_t>(std::max<int64_t>(im_order_, 1));
    for (Level& l : levels_) l.sums.resize(orders);
}

int64_t ProductBoard::reach(int64_t top) const {
    if (spectrum_.fold) return last_bin_;
    const int64_t highest = std::max<int64_t>(im_order_, harmonics_.order);
    return std::min(last_bin_, highest * top);
}

uint64_t ProductBoard::tones_near(int64_t x) const {
    uint64_t near = 0;
    for (int t = 0; t < placed(); ++t)
        if (std::abs(bins_[static_cast<size_t>(t)] - x) <= guard_) near |= place_bit(t);
    return near;
}

void ProductBoard::near(int64_t c, int by) {
    for (int64_t b = std::max<int64_t>(0, c - guard_); b <= std::min(last_bin_, c + guard_); ++b) {
        uint8_t& count = near_[static_cast<size_t>(b)];
        count = static_cast<uint8_t>(count + by);
    }
}

bool ProductBoard::blocked_by_tones(int64_t c, Block& block) const {
    if (near_[static_cast<size_t>(c)] > 0) {
        block = {false, tones_near(c)};
        return true;
    }
    for (uint32_t h = harmonics_.first; h != 0 && h <= harmonics_.order; h += harmonics_.step) {
        const int64_t x = spectrum_.bin_of(int64_t{h} * c);
        if (x == no_bin) {
            if (!spectrum_.fold) break;
            continue;
        }
        if (std::abs(x - c) <= guard_) {
            block = {false, 0};
            return true;
        }
        if (near_[static_cast<size_t>(x)] > 0) {
            block = {false, tones_near(x)};
            return true;
        }
    }
    return false;
}

// Calls look(set, low, high) for each look-up that decides whether, with
// the first q tones alone, something lands within the guard of c or a new
// product of c within the guard of a tone: the components' bins around c,
// then for each window W of a tone (the first q, and c itself), each
// multiplier j and sign, the positions of U_{K-j} in W -+ j*c, and folded
// their images.  Stops when look returns true, and gives true then.
template <class Look>
bool ProductBoard::each_look_up(int q, int64_t c, Look look) const {
    const Level& at = level(q);
    if (look(at.components, std::max<int64_t>(0, c - guard_), std::min(last_bin_, c + guard_)))
        return true;
    const int64_t points = spectrum_.points;
    for (int t = 0; t <= q; ++t) {
        const int64_t b = t < q ? bins_[static_cast<size_t>(t)] : c;
        const int64_t low = std::max<int64_t>(0, b - guard_), high = std::min(last_bin_, b + guard_);
        for (int64_t j = 1; j < im_order_; ++j) {
            const BitSpan& sums = at.sums[static_cast<size_t>(im_order_ - j)];
            for (const int64_t shift : {j * c, -j * c}) {
                if (!spectrum_.fold) {
                    if (look(sums, low - shift, high - shift)) return true;
                    continue;
                }
                const int64_t first = ceil_div(sums.low() - high + shift, points);
                const int64_t last = floor_div(sums.high() - low + shift, points);
                for (int64_t l = first; l <= last; ++l)
                    if (look(sums, low + l * points - shift, high + l * points - shift)) return true;
            }
        }
    }
    return false;
}

bool ProductBoard::products_block(int q, int64_t c) const {
    return each_look_up(q, c, [](const BitSpan& set, int64_t low, int64_t high) {
        return set.any(low, high);
    });
}

bool ProductBoard::fits(int64_t c) const {
    Block block{true, 0};
    return !blocked_by_tones(c, block) && !products_block(placed(), c);
}

Block ProductBoard::test(int64_t c, uint64_t known) const {
    Block block{true, 0};
    if (blocked_by_tones(c, block)) return block;
    const int p = placed();
    if (!products_block(p, c)) return block;
    if (!keep_levels_) return {false, first_places(p)};
    // The shortest run of first tones that blocks c: when the first ones
    // already known do, nothing new is learnt; else the latest tone alone
    // is the usual answer, and a binary search finds any other.
    int low = 0;
    while (low < 64 && (known >> low & 1) != 0) ++low;
    if (low >= p) return {false, first_places(p)};
    if (low > 0 && products_block(low, c)) return {false, first_places(low)};
    int high = p;  // blocks
    if (p - 1 > low && !products_block(p - 1, c)) return {false, first_places(p)};
    if (p - 1 > low) high = p - 1;
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (products_block(middle, c) ? high : low) = middle;
    }
    return {false, first_places(high)};
}

int64_t ProductBoard::violations(int64_t c) const {
    int64_t count = near_[static_cast<size_t>(c)];
    for (uint32_t h = harmonics_.first; h != 0 && h <= harmonics_.order; h += harmonics_.step) {
        const int64_t x = spectrum_.bin_of(int64_t{h} * c);
        if (x == no_bin) {
            if (!spectrum_.fold) break;
            continue;
        }
        if (std::abs(x - c) <= guard_) ++count;
        count += near_[static_cast<size_t>(x)];
    }
    each_look_up(placed(), c, [&](const BitSpan& set, int64_t low, int64_t high) {
        count += set.count(low, high);
        return false;
    });
    return count;
}

bool ProductBoard::place(int64_t c) {
    const int d = placed();
    if (keep_levels_ && levels_.size() < static_cast<size_t>(d) + 2) {
        levels_.emplace_back();
        levels_.back().sums.resize(levels_.front().sums.size());
    }
    const Level& from = level(d);
    Level& to = level(d + 1);
    const int64_t top = std::max(from.top, c);
    size_t growth = to.components.growth(0, reach(top));
    for (int64_t o = 1; o < im_order_; ++o) growth += to.sums[static_cast<size_t>(o)].growth(-o * top, o * top);
    if (bytes_ + growth > memory_limit_) return false;
    to.top = top;

    for (int64_t o = im_order_ - 1; o >= 1; --o) {
        BitSpan& sums = to.sums[static_cast<size_t>(o)];
        bytes_ += sums.cover(-o * top, o * top);
        sums.or_from(from.sums[static_cast<size_t>(o)]);
        for (int64_t j = 1; j < o; ++j) {
            const BitSpan& lower = from.sums[static_cast<size_t>(o - j)];
            sums.or_shifted(lower, j * c, -o * top, o * top);
            sums.or_shifted(lower, -j * c, -o * top, o * top);
        }
        for (int64_t j = 1; j <= o; ++j) {
            sums.set(j * c);
            sums.set(-j * c);
        }
    }

    BitSpan& components = to.components;
    const int64_t reached = reach(top);
    bytes_ += components.cover(0, reached);
    components.or_from(from.components);
    for (uint32_t h = harmonics_.first; h != 0 && h <= harmonics_.order; h += harmonics_.step) {
        const int64_t x = spectrum_.bin_of(int64_t{h} * c);
        if (x == no_bin) {
            if (!spectrum_.fold) break;
            continue;
        }
        components.set(x);
    }
    // The new products j*c + s, s in U_{K-j} before c: by symmetry those
    // that land on 0 .. N/2 - 1 (or, folded, on it modulo N) are all.
    const int64_t points = spectrum_.points;
    for (int64_t j = 1; j < im_order_; ++j) {
        const BitSpan& sums = from.sums[static_cast<size_t>(im_order_ - j)];
        for (const int64_t shift : {j * c, -j * c}) {
            if (!spectrum_.fold) {
                components.or_shifted(sums, shift, 0, reached);
                continue;
            }
            // Bin v takes position v + l*N - shift of the sums.
            const int64_t first = ceil_div(sums.low() + shift - reached, points);
            const int64_t last = floor_div(sums.high() + shift, points);
            for (int64_t l = first; l <= last; ++l) components.or_shifted(sums, shift - l * points, 0, reached);
        }
    }
    near(c, 1);
    bins_.push_back(c);
    return true;
}

void ProductBoard::remove() {
    near(bins_.back(), -1);
    bins_.pop_back();
}

void ProductBoard::clear() {
    while (!bins_.empty()) remove();
    for (Level& l : levels_) {
        for (BitSpan& s : l.sums) s.clear();
        l.components.clear();
        l.top = 0;
    }
}
