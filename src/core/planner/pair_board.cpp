#include "core/planner/pair_board.h"

#include <algorithm>
#include <cstdlib>

PairBoard::PairBoard(const PlanSettings& plan, int tones)
    : spectrum_{plan.points, plan.fold},
      last_bin_(spectrum_.last()),
      guard_(std::min<int64_t>(plan.guard, spectrum_.last() + 1)),
      harmonics_(harmonic_series(plan.run)),
      im_order_(plan.run.im_order),
      three_tone_(plan.three_tone),
      top_(static_cast<size_t>(last_bin_ + 1), -1),
      cover_(static_cast<size_t>(last_bin_ + 1), 0) {
    bins_.reserve(static_cast<size_t>(tones));
}

Block PairBoard::test(int64_t c) const {
    if (cover_[static_cast<size_t>(c)] > 0) return {false, tones_near(c)};
    for (int64_t b = std::max<int64_t>(0, c - guard_); b <= std::min(last_bin_, c + guard_); ++b)
        if (top_[static_cast<size_t>(b)] >= 0)
            return {false, pool_[static_cast<size_t>(top_[static_cast<size_t>(b)])].partners};
    Block block{true, 0};
    for_each_new_component(c, [&](int64_t x, uint64_t partners) {
        if (std::abs(x - c) <= guard_) {
            block = {false, partners};
            return false;
        }
        if (cover_[static_cast<size_t>(x)] > 0) {
            block = {false, partners | tones_near(x)};
            return false;
        }
        return true;
    });
    return block;
}

int64_t PairBoard::violations(int64_t c) const {
    int64_t count = cover_[static_cast<size_t>(c)];
    for (int64_t b = std::max<int64_t>(0, c - guard_); b <= std::min(last_bin_, c + guard_); ++b)
        count += entries(b);
    for_each_new_component(c, [&](int64_t x, uint64_t) {
        if (std::abs(x - c) <= guard_) ++count;
        count += cover_[static_cast<size_t>(x)];
        return true;
    });
    return count;
}

bool PairBoard::place(int64_t c) {
    const uint64_t self = place_bit(placed());
    marks_.push_back(pool_.size());
    for_each_new_component(c, [&](int64_t x, uint64_t partners) {
        int32_t& top = top_[static_cast<size_t>(x)];
        pool_.push_back({partners | self, top, static_cast<int32_t>(x)});
        top = static_cast<int32_t>(pool_.size() - 1);
        return true;
    });
    cover(c, 1);
    bins_.push_back(c);
    return true;
}

void PairBoard::remove() {
    cover(bins_.back(), -1);
    bins_.pop_back();
    const size_t mark = marks_.back();
    marks_.pop_back();
    while (pool_.size() > mark) {
        top_[static_cast<size_t>(pool_.back().bin)] = pool_.back().next;
        pool_.pop_back();
    }
}

uint64_t PairBoard::tones_near(int64_t x) const {
    uint64_t near = 0;
    for (int t = 0; t < placed(); ++t)
        if (std::abs(bins_[static_cast<size_t>(t)] - x) <= guard_) near |= place_bit(t);
    return near;
}

int64_t PairBoard::entries(int64_t bin) const {
    int64_t count = 0;
    for (int32_t e = top_[static_cast<size_t>(bin)]; e >= 0; e = pool_[static_cast<size_t>(e)].next) ++count;
    return count;
}

void PairBoard::cover(int64_t c, int by) {
    for (int64_t b = std::max<int64_t>(0, c - guard_); b <= std::min(last_bin_, c + guard_); ++b) {
        uint8_t& count = cover_[static_cast<size_t>(b)];
        count = static_cast<uint8_t>(count + by);
    }
}

// Calls visit(x, partners) for each component in the spectrum that a tone
// at bin c adds, x being its bin: its harmonics, its IM products with each
// placed tone and, with three_tone, its products with each pair of them;
// partners are the placed tones involved.  visit returns false to stop.
// Unfolded, only the products that can land in the spectrum are formed.
template <class Visit>
void PairBoard::for_each_new_component(int64_t c, Visit visit) const {
    for (uint32_t h = harmonics_.first; harmonics_.holds(h); h += harmonics_.step) {
        const int64_t x = spectrum_.bin_of(int64_t{h} * c);
        if (x == no_bin) {
            if (!spectrum_.fold) break;
            continue;
        }
        if (!visit(x, 0)) return;
    }
    for (int j = 0; j < placed(); ++j)
        if (!pair_products(c, bins_[static_cast<size_t>(j)], place_bit(j), visit)) return;
    if (!three_tone_) return;
    for (int j = 0; j < placed(); ++j) {
        const int64_t q = bins_[static_cast<size_t>(j)];
        for (int l = j + 1; l < placed(); ++l) {
            const int64_t r = bins_[static_cast<size_t>(l)];
            const uint64_t partners = place_bit(j) | place_bit(l);
            for (int64_t value : {c + q + r, c + q - r, c + r - q, q + r - c}) {
                const int64_t x = spectrum_.bin_of(value);
                if (x != no_bin && !visit(x, partners)) return;
            }
        }
    }
}

// m*c + n*q and |m*c - n*q| for m, n >= 1 and m + n up to the IM order.
// Unfolded only those in the spectrum: the sums while they fit, the
// differences in the run of n around m*c/q.  Folded, every one.
template <class Visit>
bool PairBoard::pair_products(int64_t c, int64_t q, uint64_t partners, Visit& visit) const {
    if (spectrum_.fold) {
        for (int64_t m = 1; m < im_order_; ++m)
            for (int64_t n = 1; m + n <= im_order_; ++n) {
                const int64_t x = spectrum_.bin_of(m * c + n * q);
                if (x != no_bin && !visit(x, partners)) return false;
            }
        for (int64_t m = 1; m < im_order_; ++m)
            for (int64_t n = 1; m + n <= im_order_; ++n) {
                const int64_t x = spectrum_.bin_of(m * c - n * q);
                if (x != no_bin && !visit(x, partners)) return false;
            }
        return true;
    }
    for (int64_t m = 1; m < im_order_ && m * c + q <= last_bin_; ++m)
        for (int64_t n = 1; m + n <= im_order_ && m * c + n * q <= last_bin_; ++n)
            if (!visit(m * c + n * q, partners)) return false;
    for (int64_t m = 1; m < im_order_; ++m) {
        const int64_t low = std::max<int64_t>(1, (m * c - last_bin_ + q - 1) / q);
        const int64_t high = std::min<int64_t>(im_order_ - m, (m * c + last_bin_) / q);
        for (int64_t n = low; n <= high; ++n)
            if (!visit(std::abs(m * c - n * q), partners)) return false;
    }
    return true;
}

size_t PairBoard::most_bytes(const PlanSettings& plan, int tones) {
    const WholeBins spectrum{plan.points, plan.fold};
    const HarmonicSeries series = harmonic_series(plan.run);
    const size_t n = static_cast<size_t>(tones), k = plan.run.im_order;
    const size_t harmonics =
        series.order == 0 || series.order < series.first ? 0 : (series.order - series.first) / series.step + 1;
    size_t entries = n * harmonics + n * (n - 1) / 2 * k * (k > 0 ? k - 1 : 0);
    if (plan.three_tone && n >= 3) entries += 4 * (n * (n - 1) * (n - 2) / 6);
    return static_cast<size_t>(spectrum.last() + 1) * 5 + 2 * entries * sizeof(Entry);
}
