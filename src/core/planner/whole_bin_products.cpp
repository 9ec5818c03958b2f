#include "core/planner/whole_bin_products.h"

#include <algorithm>
#include <cmath>

#include "core/converter/product.h"

namespace {

// The reach bits of all tones take at most about this much; beyond it each
// bit stands for a block of sums, which prunes less but never wrongly.
constexpr double reach_bytes_max = 32.0 * 1024 * 1024;

int reach_shift(size_t tones, uint32_t order, int64_t largest) {
    const double bits = static_cast<double>(tones + 1) * order * (order + 1) * static_cast<double>(largest + 1);
    int shift = 0;
    while (bits / std::ldexp(1.0, shift) / 8 > reach_bytes_max) ++shift;
    return shift;
}

size_t reach_words(int64_t r, int64_t largest, int shift) {
    return static_cast<size_t>(((2 * r * largest) >> shift) / 64 + 1);
}

// dst |= src shifted up by q bits; bits shifted past dst's end are lost
// (they stand for sums beyond any reach).
void or_shifted(std::vector<uint64_t>& dst, const std::vector<uint64_t>& src, int64_t q) {
    const size_t words = static_cast<size_t>(q / 64);
    const unsigned bits = static_cast<unsigned>(q % 64);
    for (size_t i = 0; i < src.size() && i + words < dst.size(); ++i) {
        if (src[i] == 0) continue;
        dst[i + words] |= src[i] << bits;
        if (bits != 0 && i + words + 1 < dst.size()) dst[i + words + 1] |= src[i] >> (64 - bits);
    }
}

}  // namespace

void WantedBins::add(int64_t bin) {
    if (bin < 0 || bin >= size() || wants(bin)) return;
    position_[static_cast<size_t>(bin)] = static_cast<uint32_t>(list_.size());
    bits_[static_cast<size_t>(bin) / 64] |= uint64_t{1} << (bin % 64);
    list_.push_back(bin);
    ++version_;
}

void WantedBins::remove(int64_t bin) {
    if (!wants(bin)) return;
    const uint32_t place = position_[static_cast<size_t>(bin)];
    const int64_t last = list_.back();
    list_[place] = last;
    position_[static_cast<size_t>(last)] = place;
    list_.pop_back();
    position_[static_cast<size_t>(bin)] = absent;
    bits_[static_cast<size_t>(bin) / 64] &= ~(uint64_t{1} << (bin % 64));
    ++version_;
}

std::vector<std::pair<int64_t, int64_t>> WantedBins::runs() const {
    // A word of bits at a time, so that a spectrum of millions of bins
    // takes a few thousand steps, not a sort of its wanted bins.
    std::vector<std::pair<int64_t, int64_t>> found;
    int64_t start = -1;
    for (size_t w = 0; w < bits_.size(); ++w) {
        const uint64_t word = bits_[w];
        if ((start < 0 && word == 0) || (start >= 0 && word == ~uint64_t{0})) continue;
        for (int i = 0; i < 64; ++i) {
            const int64_t bin = static_cast<int64_t>(w * 64) + i;
            const bool wanted = (word >> i & 1) != 0 && bin < size();
            if (wanted && start < 0) start = bin;
            if (!wanted && start >= 0) {
                found.push_back({start, bin - 1});
                start = -1;
            }
        }
    }
    if (start >= 0) found.push_back({start, size() - 1});
    return found;
}

double WholeBinProducts::memory_needed(const std::vector<int64_t>& bins, uint32_t order) {
    int64_t largest = 0;
    for (int64_t b : bins) largest = std::max(largest, b);
    double bytes = 0;
    for (uint32_t o = 0; o <= order; ++o) bytes += 8.0 * (static_cast<double>(o) * static_cast<double>(largest) + 1);
    const int shift = reach_shift(bins.size(), order, largest);
    for (uint32_t r = 0; r <= order; ++r)
        bytes += 8.0 * static_cast<double>(bins.size() + 1) * static_cast<double>(reach_words(r, largest, shift));
    return bytes;
}

WholeBinProducts::WholeBinProducts(const std::vector<int64_t>& bins, uint32_t order,
                                   const Spectrum& spectrum)
    : bins_(bins), order_(order), spectrum_(spectrum) {
    for (int64_t b : bins_) largest_ = std::max(largest_, b);
    count_all();
    build_reach();
}

// Tone by tone: a vector of order o with this tone's multiplier +-m is
// one of order o - m without it, moved by +-m*b.  Orders go down, so that
// each reads the lower ones before this tone is added to them.  The tones
// go lowest first (the counts do not depend on their order): the sums so
// far then reach only o times the highest tone yet, so that the low tones
// of a log-spaced set touch only the low sums.
void WholeBinProducts::count_all() {
    const int64_t L = largest_;
    counts_.assign(order_ + 1, {});
    for (uint32_t o = 0; o <= order_; ++o) counts_[o].assign(static_cast<size_t>(o * L + 1), 0);
    counts_[0][0] = 1;
    std::vector<int64_t> ascending = bins_;
    std::sort(ascending.begin(), ascending.end());
    int64_t highest = 0;  // of the tones counted so far
    for (const int64_t b : ascending) {
        for (int64_t o = order_; o >= 1; --o) {
            std::vector<int64_t>& to = counts_[static_cast<size_t>(o)];
            for (int64_t m = 1; m <= o; ++m) {
                const std::vector<int64_t>& from = counts_[static_cast<size_t>(o - m)];
                const int64_t top = (o - m) * highest;  // from holds nothing past it
                const int64_t shift = m * b;
                // Sum x from x + m*b: a multiplier of -m.
                for (int64_t x = 0; x + shift <= top; ++x) to[static_cast<size_t>(x)] += from[static_cast<size_t>(x + shift)];
                // Sum x from x - m*b: a multiplier of +m; from is even in
                // its sum, so from(x - m*b) = from(|x - m*b|): below m*b
                // it is read backwards.
                const int64_t low = std::max<int64_t>(0, shift - top);
                const int64_t high = std::min<int64_t>(o * L, shift + top);
                for (int64_t x = low; x < std::min(shift, high + 1); ++x)
                    to[static_cast<size_t>(x)] += from[static_cast<size_t>(shift - x)];
                for (int64_t x = std::max(low, shift); x <= high; ++x)
                    to[static_cast<size_t>(x)] += from[static_cast<size_t>(x - shift)];
            }
        }
        highest = b;
    }
    // One tone alone, o*b, is a harmonic, not a product: both its signs,
    // which at a sum of 0 meet.
    for (uint32_t o = 2; o <= order_; ++o)
        for (const int64_t b : bins_) counts_[o][static_cast<size_t>(o * b)] -= b == 0 ? 2 : 1;
}

int64_t WholeBinProducts::at_sum(uint32_t o, int64_t x) const {
    if (o < 2 || o > order_ || x < 0 || x > largest_sum(o)) return 0;
    const std::vector<int64_t>& counts = counts_[o];
    // Each product is counted at +x and at -x, once as itself and once
    // negated; at x = 0 both are here.
    return x == 0 ? counts[0] / 2 : counts[static_cast<size_t>(x)];
}

int64_t WholeBinProducts::count(uint32_t o, int64_t j) const {
    if (o < 2 || o > order_ || j < 0 || j >= spectrum_.bins()) return 0;
    const std::vector<int64_t>& counts = counts_[o];
    const int64_t top = static_cast<int64_t>(counts.size()) - 1;
    // Each product is counted at +x and at -x, once as itself and once
    // negated; at x = 0 both are here.
    const auto products_at = [&](int64_t x) {
        return x == 0 ? counts[0] / 2 : counts[static_cast<size_t>(x)];
    };
    if (!spectrum_.fold) return j <= top ? products_at(j) : 0;
    int64_t total = 0;
    const int64_t points = spectrum_.points;
    for (int64_t base = 0; base - j <= top; base += points) {
        if (base + j <= top && (base + j > 0 || j == 0)) total += products_at(base + j);
        // -j folds to j as well; for j = 0 and j = N/2 the two are one.
        if (j != 0 && base - j > 0 && 2 * j != points) total += products_at(base - j);
    }
    return total;
}

void WholeBinProducts::build_reach() {
    const int64_t L = largest_;
    shift_ = reach_shift(bins_.size(), order_, L);
    const size_t n = bins_.size();
    reach_.assign(n + 1, {});
    for (size_t t = 0; t <= n; ++t) {
        reach_[t].resize(order_ + 1);
        for (uint32_t r = 0; r <= order_; ++r) reach_[t][r].assign(reach_words(r, L, shift_), 0);
    }
    // Tones n..: only the empty sum, of order 0.
    reach_[n][0][0] = 1;  // y = 0 at block 0 for r = 0
    const int64_t block = int64_t{1} << shift_;
    for (size_t t = n; t-- > 0;) {
        const int64_t b = bins_[t];
        for (int64_t r = 0; r <= order_; ++r) {
            std::vector<uint64_t>& to = reach_[t][static_cast<size_t>(r)];
            // Without this tone: the same sums at the same offset.
            or_shifted(to, reach_[t + 1][static_cast<size_t>(r)], 0);
            for (int64_t m = 1; m <= r; ++m) {
                const std::vector<uint64_t>& from = reach_[t + 1][static_cast<size_t>(r - m)];
                // y = y' +- m*b, and the offsets differ by m*L: the index
                // moves up by m*L +- m*b, both 0 or more.
                for (const int64_t d : {m * L + m * b, m * L - m * b}) {
                    or_shifted(to, from, d >> shift_);
                    if ((d & (block - 1)) != 0) or_shifted(to, from, (d >> shift_) + 1);
                }
            }
        }
    }
}

// Whether any block from the one of low_y to the one of high_y holds a sum
// of tones t.. of order exactly r; sums beyond the reach hold none.
bool WholeBinProducts::any_block_set(size_t t, int64_t r, int64_t low_y, int64_t high_y) const {
    const int64_t reach = r * largest_;
    low_y = std::max(low_y, -reach);
    high_y = std::min(high_y, reach);
    if (low_y > high_y) return false;
    const std::vector<uint64_t>& bits = reach_[t][static_cast<size_t>(r)];
    const int64_t first = (low_y + reach) >> shift_, last = (high_y + reach) >> shift_;
    for (int64_t word = first / 64; word <= last / 64; ++word) {
        uint64_t mask = ~uint64_t{0};
        if (word == first / 64) mask &= ~uint64_t{0} << (first % 64);
        if (word == last / 64 && last % 64 != 63) mask &= (uint64_t{1} << (last % 64 + 1)) - 1;
        if ((bits[static_cast<size_t>(word)] & mask) != 0) return true;
    }
    return false;
}

// Whether some sum of tones t.. of order exactly r, added to from_sum,
// lands in a wanted bin: for each run of wanted bins, the sums that land
// there form one or two ranges (a few more, folded), each tested a word
// of blocks at a time.
bool WholeBinProducts::reaches(size_t t, int64_t r, int64_t from_sum, const Runs& runs, bool folded) const {
    const int64_t reach = r * largest_;
    const int64_t points = spectrum_.points;
    for (const auto& [low, high] : runs) {
        if (!folded) {
            if (any_block_set(t, r, low - from_sum, high - from_sum) ||
                any_block_set(t, r, -high - from_sum, -low - from_sum))
                return true;
            continue;
        }
        // Every q*N + [low, high] and q*N - [low, high] within reach.
        const int64_t q_first = (from_sum - reach - high) / points - 1, q_last = (from_sum + reach + high) / points + 1;
        for (int64_t q = q_first; q <= q_last; ++q)
            if (any_block_set(t, r, q * points + low - from_sum, q * points + high - from_sum) ||
                any_block_set(t, r, q * points - high - from_sum, q * points - low - from_sum))
                return true;
    }
    return false;
}

void WholeBinProducts::walk(uint32_t o, const std::vector<long double>& tones,
                            const WantedBins& wanted,
                            const std::function<bool(const PlanComponent&)>& visit, int64_t low_sum,
                            int64_t high_sum) const {
    if (o < 2 || o > order_) return;
    low_sum = std::max<int64_t>(low_sum, 0);
    high_sum = std::min(high_sum, largest_sum(o));
    if (low_sum > high_sum) return;
    const bool whole_range = low_sum == 0 && high_sum == largest_sum(o);
    PlanComponent current;
    current.form = ComponentForm::product;
    current.order = o;
    // The runs of wanted bins, worked out again whenever the caller takes
    // bins out.  Within a range of sums they become runs of the sums'
    // magnitudes: each run of bins q*N + [low, high] and q*N - [low,
    // high] (for q = 0 only the first) where the range meets them, folded;
    // the run itself within the range, unfolded.
    Runs runs;
    uint64_t runs_version = ~uint64_t{0};
    const bool folded = spectrum_.fold && whole_range;
    const auto current_runs = [&]() -> const Runs& {
        if (runs_version != wanted.version()) {
            const Runs of_bins = wanted.runs();
            runs.clear();
            const auto add = [&](int64_t low, int64_t high) {
                low = std::max(low, low_sum);
                high = std::min(high, high_sum);
                if (low <= high) runs.push_back({low, high});
            };
            const int64_t points = spectrum_.points;
            for (const auto& [low, high] : of_bins) {
                if (whole_range) {
                    runs.push_back({low, high});
                } else if (!spectrum_.fold) {
                    add(low, high);
                } else {
                    for (int64_t base = 0; base - high <= high_sum; base += points) {
                        if (base > 0) add(base - high, base - low);
                        add(base + low, base + high);
                    }
                }
            }
            runs_version = wanted.version();
        }
        return runs;
    };
    const size_t count = bins_.size();
    bool stopped = false;
    // The terms from first_tone on, of sizes adding up to remaining, onto
    // the sum so far and the value formed so far.
    std::function<void(size_t, int64_t, int64_t, long double)> step =
        [&](size_t first_tone, int64_t remaining, int64_t sum, long double value) {
            const int depth = current.term_count;
            for (size_t t = first_tone; t < count && !stopped; ++t) {
                if (wanted.empty() || !reaches(t, remaining, sum, current_runs(), folded)) break;
                for (int64_t size = 1; size <= remaining && !stopped; ++size) {
                    if (size < remaining && t + 1 >= count) continue;
                    for (const int64_t multiplier : {size, -size}) {
                        if (depth == 0 && multiplier < 0) continue;
                        const int64_t next_sum = sum + multiplier * bins_[t];
                        if (size < remaining && !reaches(t + 1, remaining - size, next_sum, current_runs(), folded))
                            continue;
                        const long double k = static_cast<long double>(multiplier);
                        const long double next = depth == 0 ? k * tones[t] : next_term_sum(value, k, tones[t]);
                        current.terms[static_cast<size_t>(depth)] = {static_cast<int32_t>(t),
                                                                      static_cast<int32_t>(multiplier)};
                        current.term_count = depth + 1;
                        if (size < remaining) {
                            step(t + 1, remaining - size, next_sum, next);
                        } else if (depth > 0 && std::llabs(next_sum) >= low_sum && std::llabs(next_sum) <= high_sum &&
                                   wanted.wants(WholeBins{spectrum_.points, spectrum_.fold}.bin_of(next_sum))) {
                            current.value = next;
                            current.bin = spectrum_.bin_of(next);
                            if (!visit(current)) stopped = true;
                        }
                        if (stopped) break;
                    }
                }
            }
            current.term_count = depth;
        };
    step(0, o, 0, 0);
}
