#include "core/planner/product_board.h"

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
    for (uint32_t h = harmonics_.first; harmonics_.holds(h); h += harmonics_.step) {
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

// Calls look(set, low, high) for each look-up that decides whether
// something lands within the guard of c or a new product of c within the
// guard of a tone: the components' bins around c, then for each window W of
// a tone (the placed ones, and c itself), each multiplier j and sign, the
// positions of U_{K-j} in W -+ j*c, and folded their images.  Stops when
// look returns true, and gives true then.
template <class Look>
bool ProductBoard::each_look_up(int64_t c, Look look) const {
    const int q = placed();
    const Level& at = level(q);
    if (look(at.components, std::max<int64_t>(0, c - guard_), std::min(last_bin_, c + guard_))) return true;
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

bool ProductBoard::products_block(int64_t c) const {
    return each_look_up(c, [](const BitSpan& set, int64_t low, int64_t high) { return set.any(low, high); });
}

bool ProductBoard::fits(int64_t c) const {
    Block block{true, 0};
    return !blocked_by_tones(c, block) && !products_block(c);
}

void ProductBoard::enter(int64_t low, int64_t high) {
    const size_t p = static_cast<size_t>(placed());
    if (filters_.size() <= p) filters_.resize(p + 1);
    Filter& filter = filters_[p];
    // Worth it where spans are short and many bins are tried: unfolded, a
    // window of at most 2^16 bins.
    filter.active = keep_levels_ && !spectrum_.fold && im_order_ >= 2 && low <= high && high - low < (1 << 16);
    filter.built = false;
    filter.low = low;
    filter.high = high;
    filter.tried = 0;
}

Block ProductBoard::test(int64_t c) {
    const int p = placed();
    if (static_cast<size_t>(p) < filters_.size()) {
        Filter& filter = filters_[static_cast<size_t>(p)];
        // The top guard clips a window, which the widened sets do not.
        if (filter.active && c >= filter.low && c <= filter.high && c + guard_ <= last_bin_) {
            constexpr int tried_before_building = 4;
            if (!filter.built && ++filter.tried > tried_before_building) build(filter);
            if (filter.built) return filter_blocks(filter, c) ? Block{false, first_places(p)} : Block{true, 0};
        }
    }
    Block block{true, 0};
    if (blocked_by_tones(c, block)) return block;
    return products_block(c) ? Block{false, first_places(p)} : block;
}

// The look-ups of each_look_up for every c of the window at once, unfolded:
// a product sigma*j*c + s (s in U = U_{K-j}) lies within the guard of tone
// b when j*c lies in U + [b - G, b + G] (sigma = +1) or in U - [b - G, b +
// G] (sigma = -1), U being symmetric; so the set U widened by G, shifted by
// +b and by -b for each placed tone b, looked up at j*c.  A window reaching
// below 0 stands for its mirror there, which a component's |value| meets
// just the same; one clipped at the top (a tone within G of the last bin)
// is shifted a position at a time.  The product lies within the guard of c
// itself when (j - 1)*c or (j + 1)*c is in U widened by G.
void ProductBoard::build(Filter& filter) {
    const Level& at = level(placed());
    const int64_t low = filter.low, high = filter.high;
    // Where widened is read: j*c - b, j*c + b, (j - 1)*c and (j + 1)*c,
    // and only where the sums can have bits.  Past 2^20 positions (high
    // tones on long spectra, where a node tries few bins) the look-ups do.
    std::vector<int64_t> read_low(static_cast<size_t>(im_order_)), read_high(read_low.size());
    size_t growth = filter.components.growth(low, high);
    for (int64_t j = 1; j < im_order_; ++j) {
        const BitSpan& sums = at.sums[static_cast<size_t>(im_order_ - j)];
        const size_t k = static_cast<size_t>(j);
        read_low[k] = std::max(std::min<int64_t>(j * low - at.top, 0), sums.low() - guard_);
        read_high[k] = std::min(std::max(j * high + at.top, (j + 1) * high), sums.high() + guard_);
        if (read_high[k] - read_low[k] > (1 << 20)) {
            filter.active = false;
            return;
        }
        if (filter.widened.size() > k) {
            growth += filter.widened[k].growth(read_low[k], read_high[k]);
            growth += 2 * filter.plus[k].growth(j * low, j * high);
        } else {
            growth += static_cast<size_t>(read_high[k] - read_low[k] + 2 * j * (high - low)) / 8 + 24;
        }
    }
    if (bytes_ + growth > memory_limit_) {
        filter.active = false;
        return;
    }
    // Bins within the guard of a component, of a tone, or whose harmonic
    // lands within the guard of a tone or of the bin itself.
    BitSpan& blocked = filter.components;
    bytes_ += blocked.cover(low, high);
    for (int64_t d = -guard_; d <= guard_; ++d) blocked.or_shifted(at.components, d, low, high);
    for (int t = 0; t < placed(); ++t) {
        const int64_t b = bins_[static_cast<size_t>(t)];
        for (int64_t c = std::max(low, b - guard_); c <= std::min(high, b + guard_); ++c) blocked.set(c);
        for (uint32_t h = harmonics_.first; harmonics_.holds(h); h += harmonics_.step) {
            // h*c within G of b, h*c in the spectrum: c from (b - G) / h up
            // to (b + G) / h, and no further than the last bin allows.
            const int64_t from = std::max(low, ceil_div(b - guard_, h));
            const int64_t to = std::min({high, floor_div(b + guard_, h), floor_div(last_bin_, h)});
            for (int64_t c = from; c <= to; ++c) blocked.set(c);
        }
    }
    for (uint32_t h = harmonics_.first; harmonics_.holds(h); h += harmonics_.step) {
        // (h - 1)*c <= G: a harmonic within the guard of its own tone.
        const int64_t to = std::min({high, floor_div(guard_, h - 1), floor_div(last_bin_, h)});
        for (int64_t c = low; c <= to; ++c) blocked.set(c);
    }
    const size_t orders = static_cast<size_t>(im_order_);
    filter.widened.resize(orders);
    filter.plus.resize(orders);
    filter.minus.resize(orders);
    for (int64_t j = 1; j < im_order_; ++j) {
        const size_t k = static_cast<size_t>(j);
        const BitSpan& sums = at.sums[static_cast<size_t>(im_order_ - j)];
        BitSpan& widened = filter.widened[k];
        BitSpan& plus = filter.plus[k];
        BitSpan& minus = filter.minus[k];
        bytes_ += widened.cover(read_low[k], read_high[k]);
        for (int64_t d = -guard_; d <= guard_; ++d) widened.or_shifted(sums, d, read_low[k], read_high[k]);
        bytes_ += plus.cover(j * low, j * high);
        bytes_ += minus.cover(j * low, j * high);
        for (int t = 0; t < placed(); ++t) {
            const int64_t b = bins_[static_cast<size_t>(t)];
            if (b + guard_ <= last_bin_) {
                plus.or_shifted(widened, b, j * low, j * high);
                minus.or_shifted(widened, -b, j * low, j * high);
                continue;
            }
            for (int64_t x = b - guard_; x <= last_bin_; ++x) {
                plus.or_shifted(sums, x, j * low, j * high);
                minus.or_shifted(sums, -x, j * low, j * high);
            }
        }
    }
    filter.built = true;
}

bool ProductBoard::filter_blocks(const Filter& filter, int64_t c) const {
    if (filter.components.test(c)) return true;
    for (int64_t j = 1; j < im_order_; ++j) {
        const size_t k = static_cast<size_t>(j);
        if (filter.plus[k].test(j * c) || filter.minus[k].test(j * c)) return true;
        const BitSpan& widened = filter.widened[k];
        if (widened.test((j - 1) * c) || widened.test((j + 1) * c)) return true;
    }
    return false;
}

int64_t ProductBoard::violations(int64_t c) const {
    int64_t count = near_[static_cast<size_t>(c)];
    for (uint32_t h = harmonics_.first; harmonics_.holds(h); h += harmonics_.step) {
        const int64_t x = spectrum_.bin_of(int64_t{h} * c);
        if (x == no_bin) {
            if (!spectrum_.fold) break;
            continue;
        }
        if (std::abs(x - c) <= guard_) ++count;
        count += near_[static_cast<size_t>(x)];
    }
    each_look_up(c, [&](const BitSpan& set, int64_t low, int64_t high) {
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
    for (uint32_t h = harmonics_.first; harmonics_.holds(h); h += harmonics_.step) {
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
    filters_.clear();
}

// A span of n positions takes at most n / 64 + 2 words, however it is
// aligned.  Level d keeps U_1 .. U_{K-1} over -o*top .. o*top and the
// components over 0 .. reach(top), top being the highest of the first d
// tones; the filter of place p a window of fewer than 2^16 bins (enter),
// each widened set at most 2^20 + 1 positions (build) and plus and minus
// j times the window.
size_t ProductBoard::most_bytes(const PlanSettings& plan, const std::vector<int64_t>& highest) {
    const WholeBins spectrum{plan.points, plan.fold};
    const int64_t last = spectrum.last();
    const int64_t order = plan.run.im_order;
    const int64_t reach_factor = std::max<int64_t>(order, harmonic_series(plan.run).order);
    auto span = [](int64_t positions) { return static_cast<size_t>(positions / 64 + 2) * sizeof(uint64_t); };
    constexpr int64_t window = int64_t{1} << 16, widened = (int64_t{1} << 20) + 1;
    constexpr size_t level_itself = 1024;  // the vectors of a level and a filter
    size_t bytes = static_cast<size_t>(last + 1);  // near_
    int64_t top = 0;
    for (const int64_t h : highest) {
        top = std::max(top, h);
        bytes += level_itself + span((spectrum.fold ? last : std::min(last, reach_factor * top)) + 1);
        for (int64_t o = 1; o < order; ++o) bytes += span(2 * o * top + 1);
        if (spectrum.fold || order < 2) continue;
        bytes += span(window);
        for (int64_t j = 1; j < order; ++j) bytes += span(widened) + 2 * span(j * window);
    }
    return bytes;
}
