#include "core/tone_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "core/bin_counts.h"

// How the search counts.
//
// Every tone sits on the double c_i nearest to b_i * w (w the bin width),
// so c_i = b_i * w * (1 + e_i) with |e_i| <= 2^-53.  A component of order
// q up to 65535 from tones up to bin 8191 is formed in extended precision
// with relative error below q * 2^-60 and divided by w; its position thus
// lies within 2^-40 of the whole number it stands for (m*b_i + n*b_j, and
// so on), far from every half, and the bin rule gives that whole number.
// So while it places tones the search works on bin numbers alone, in
// whole-number arithmetic: a component of the bins x > 8191 is dropped,
// one of x <= 8191 lands in bin x.  The set it returns is checked once
// more with check_tones, which forms every component as a run does.
//
// The search proper is a depth-first branch and bound over the tones,
// lowest target first: the low tones, where a bin is many percent of the
// target, have few candidates and decide the largest deviation, so they
// are settled first.  Each tone tries its bins nearest first.  When a tone
// has no bin left, the search jumps back to the latest tone that took part
// in blocking it (conflict-directed backjumping), not merely to the one
// before; and each clean set found tightens the bound, the tones that
// reached it becoming the conflict, so the same walk goes on towards
// better sets until none is left.

namespace {

using Clock = std::chrono::steady_clock;

constexpr int last_bin = bin_count - 1;
constexpr double unbounded = std::numeric_limits<double>::infinity();

uint64_t bit(int tone) { return uint64_t{1} << tone; }

// Why a bin cannot take a tone: never when fits, else the placed tones
// whose bins play a part (none when no other placement could help).
struct Block {
    bool fits;
    uint64_t culprits;
};

// The tones placed so far, with their components, in bin numbers.
class Board {
public:
    Board(const PlanSettings& plan, int tones)
        : guard_(static_cast<int>(std::min<uint32_t>(plan.guard, bin_count))),
          harmonics_(harmonic_series(plan.run)),
          im_order_(plan.run.im_order),
          three_tone_(plan.three_tone),
          stacks_(bin_count),
          cover_(bin_count, 0) {
        bins_.reserve(static_cast<size_t>(tones));
    }

    int placed() const { return static_cast<int>(bins_.size()); }
    int bin(int tone) const { return bins_[static_cast<size_t>(tone)]; }

    // Whether bin c can take the next tone: no tone within the guard, no
    // component within the guard, and none of its new components within
    // the guard of a tone, itself included.
    Block test(int c) const {
        if (cover_[static_cast<size_t>(c)] > 0) return {false, tones_near(c)};
        for (int b = std::max(0, c - guard_); b <= std::min(last_bin, c + guard_); ++b)
            if (!stacks_[static_cast<size_t>(b)].empty())
                return {false, stacks_[static_cast<size_t>(b)].back()};
        Block block{true, 0};
        for_each_new_component(c, [&](int64_t x, uint64_t partners) {
            if (std::abs(x - c) <= guard_) {
                block = {false, partners};
                return false;
            }
            if (cover_[static_cast<size_t>(x)] > 0) {
                block = {false, partners | tones_near(static_cast<int>(x))};
                return false;
            }
            return true;
        });
        return block;
    }

    // How many reasons keep bin c from taking the next tone.
    int64_t violations(int c) const {
        int64_t count = 0;
        count += cover_[static_cast<size_t>(c)];
        for (int b = std::max(0, c - guard_); b <= std::min(last_bin, c + guard_); ++b)
            count += static_cast<int64_t>(stacks_[static_cast<size_t>(b)].size());
        for_each_new_component(c, [&](int64_t x, uint64_t) {
            if (std::abs(x - c) <= guard_) ++count;
            count += cover_[static_cast<size_t>(x)];
            return true;
        });
        return count;
    }

    // Places the next tone at bin c, whether it fits or not.
    void place(int c) {
        const uint64_t self = bit(placed());
        marks_.push_back(pushed_.size());
        for_each_new_component(c, [&](int64_t x, uint64_t partners) {
            stacks_[static_cast<size_t>(x)].push_back(partners | self);
            pushed_.push_back(static_cast<int>(x));
            return true;
        });
        cover(c, 1);
        bins_.push_back(c);
    }

    // Takes the last tone placed away again.
    void remove() {
        cover(bins_.back(), -1);
        bins_.pop_back();
        const size_t mark = marks_.back();
        marks_.pop_back();
        while (pushed_.size() > mark) {
            stacks_[static_cast<size_t>(pushed_.back())].pop_back();
            pushed_.pop_back();
        }
    }

private:
    const int guard_;
    const HarmonicSeries harmonics_;
    const int64_t im_order_;
    const bool three_tone_;
    std::vector<int> bins_;
    // For each bin, the components in it, as the tones each involves; a
    // stack, since tones are taken away in the reverse order of placing.
    std::vector<std::vector<uint64_t>> stacks_;
    std::vector<int> cover_;  // how many tones hold each bin within their guard
    std::vector<int> pushed_;
    std::vector<size_t> marks_;

    uint64_t tones_near(int x) const {
        uint64_t near = 0;
        for (int t = 0; t < placed(); ++t)
            if (std::abs(bins_[static_cast<size_t>(t)] - x) <= guard_) near |= bit(t);
        return near;
    }

    void cover(int c, int by) {
        for (int b = std::max(0, c - guard_); b <= std::min(last_bin, c + guard_); ++b)
            cover_[static_cast<size_t>(b)] += by;
    }

    // Calls visit(x, partners) for each component in the spectrum (x up to
    // 8191) that a tone at bin c adds: its harmonics, its IM products with
    // each placed tone and, with three_tone, its products with each pair of
    // them; partners are the placed tones involved.  visit returns false to
    // stop.
    template <class Visit>
    void for_each_new_component(int c, Visit visit) const {
        for (uint32_t h = harmonics_.first; h != 0 && h <= harmonics_.order; h += harmonics_.step) {
            const int64_t x = int64_t{h} * c;
            if (x > last_bin) break;
            if (!visit(x, 0)) return;
        }
        for (int j = 0; j < placed(); ++j)
            if (!pair_products(c, bins_[static_cast<size_t>(j)], bit(j), visit)) return;
        if (!three_tone_) return;
        for (int j = 0; j < placed(); ++j) {
            const int64_t q = bins_[static_cast<size_t>(j)];
            for (int l = j + 1; l < placed(); ++l) {
                const int64_t r = bins_[static_cast<size_t>(l)];
                const uint64_t partners = bit(j) | bit(l);
                for (int64_t x : {c + q + r, std::abs(c + q - r), std::abs(c + r - q),
                                  std::abs(q + r - c)}) {
                    if (x <= last_bin && !visit(x, partners)) return;
                }
            }
        }
    }

    // m*c + n*q and |m*c - n*q| for m, n >= 1 and m + n up to the IM order,
    // only those in the spectrum: the sums while they fit, the differences
    // in the run of n around m*c/q.
    template <class Visit>
    bool pair_products(int64_t c, int64_t q, uint64_t partners, Visit& visit) const {
        for (int64_t m = 1; m < im_order_ && m * c + q <= last_bin; ++m)
            for (int64_t n = 1; m + n <= im_order_ && m * c + n * q <= last_bin; ++n)
                if (!visit(m * c + n * q, partners)) return false;
        for (int64_t m = 1; m < im_order_; ++m) {
            const int64_t low = std::max<int64_t>(1, (m * c - last_bin + q - 1) / q);
            const int64_t high = std::min<int64_t>(im_order_ - m, (m * c + last_bin) / q);
            for (int64_t n = low; n <= high; ++n)
                if (!visit(std::abs(m * c - n * q), partners)) return false;
        }
        return true;
    }
};

// The bins a tone may take, nearest its target first.
struct Candidate {
    int bin;
    double deviation;  // percent, signed
};

class Search {
public:
    explicit Search(const SearchRequest& request)
        : request_(request),
          start_(Clock::now()),
          board_(request.plan, static_cast<int>(request.targets.size())) {
        order_.resize(request.targets.size());
        for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int>(i);
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            return request.targets[static_cast<size_t>(a)] < request.targets[static_cast<size_t>(b)];
        });
        std::mt19937_64 random(request.seed);
        for (int tone : order_) candidates_.push_back(candidates(tone, random));
        limit_ = request.max_deviation ? std::nextafter(std::fabs(*request.max_deviation), unbounded)
                                       : unbounded;
        bound_ = limit_;
    }

    SearchResult greedy() {
        std::vector<int> bins;
        bool complete = true;
        for (size_t p = 0; p < order_.size(); ++p) {
            int chosen = -1;
            for (const Candidate& candidate : candidates_[p]) {
                ++nodes_;
                if (board_.test(candidate.bin).fits) {
                    chosen = candidate.bin;
                    break;
                }
            }
            // No clean bin: the nearest, hits and all.
            if (chosen < 0) {
                complete = false;
                chosen = candidates_[p].front().bin;
            }
            board_.place(chosen);
            bins.push_back(chosen);
        }
        unwind();
        SearchResult result = finish(bins);
        if (!complete) result.found = false;
        return result;
    }

    SearchResult run() {
        SearchResult greedy_set = greedy();
        if (greedy_set.found) {
            best_ = bins_of(greedy_set);
            bound_ = greedy_set.largest_deviation;
        }
        depth_first(0);
        unwind();
        if (!best_.empty()) {
            SearchResult result = finish(best_);
            result.exhausted = !stopped_;
            return result;
        }
        SearchResult fewest = fewest_hits();
        fewest.exhausted = !stopped_;
        return fewest;
    }

private:
    const SearchRequest& request_;
    const Clock::time_point start_;
    Board board_;
    std::vector<int> order_;  // tone indices, lowest target first: the order of placing
    std::vector<std::vector<Candidate>> candidates_;  // per place in order_
    double limit_;            // the deviation allowed by the request, exclusive
    double bound_;            // a set must stay below this largest deviation
    std::vector<int> best_;   // bins per place in order_, of the best clean set
    int64_t nodes_ = 0;
    bool stopped_ = false;
    Clock::time_point last_report_ = start_;

    std::vector<Candidate> candidates(int tone, std::mt19937_64& random) const {
        const double target = request_.targets[static_cast<size_t>(tone)];
        std::vector<Candidate> list;
        std::vector<uint64_t> tie;
        for (int b = 1; b <= last_bin; ++b) {
            list.push_back({b, (bin_centre(request_.plan.run, b) - target) / target * 100});
            tie.push_back(random());
        }
        std::vector<size_t> index(list.size());
        for (size_t i = 0; i < index.size(); ++i) index[i] = i;
        std::sort(index.begin(), index.end(), [&](size_t a, size_t b) {
            const double da = std::fabs(list[a].deviation), db = std::fabs(list[b].deviation);
            return da != db ? da < db : tie[a] < tie[b];
        });
        std::vector<Candidate> sorted;
        sorted.reserve(list.size());
        for (size_t i : index) sorted.push_back(list[i]);
        return sorted;
    }

    double seconds() const {
        return std::chrono::duration<double>(Clock::now() - start_).count();
    }

    // Every few thousand placements: the time limit, and progress.
    void look_at_the_clock() {
        if (nodes_ % 1024 != 0) return;
        const Clock::time_point now = Clock::now();
        if (seconds() >= request_.time_limit) stopped_ = true;
        if (request_.progress && now - last_report_ >= std::chrono::milliseconds(100)) {
            last_report_ = now;
            std::optional<double> best;
            if (!best_.empty()) best = bound_;
            request_.progress({board_.placed(), static_cast<int>(order_.size()), best, seconds()});
        }
    }

    // Tries every bin for the tone at place p and below; gives the tones
    // whose bins took part in every failure below, or all tones that must
    // change after a clean set was found there.
    uint64_t depth_first(int p) {
        if (p == static_cast<int>(order_.size())) return record_set();
        uint64_t conflict = 0;
        for (const Candidate& candidate : candidates_[static_cast<size_t>(p)]) {
            if (!(std::fabs(candidate.deviation) < bound_)) break;
            ++nodes_;
            look_at_the_clock();
            if (stopped_) return 0;
            const Block block = board_.test(candidate.bin);
            if (!block.fits) {
                conflict |= block.culprits;
                continue;
            }
            board_.place(candidate.bin);
            const uint64_t below = depth_first(p + 1);
            board_.remove();
            if (stopped_) return 0;
            // Nothing this tone can do mends what failed below.
            if ((below & bit(p)) == 0) return below;
            conflict |= below & ~bit(p);
        }
        return conflict;
    }

    // A clean set within the bound: the best so far.  The bound drops to
    // its largest deviation, so the tones at that deviation must move.
    uint64_t record_set() {
        double largest = 0;
        for (int p = 0; p < board_.placed(); ++p)
            largest = std::max(largest, std::fabs(deviation(p, board_.bin(p))));
        best_.clear();
        for (int p = 0; p < board_.placed(); ++p) best_.push_back(board_.bin(p));
        bound_ = largest;
        uint64_t must_move = 0;
        for (int p = 0; p < board_.placed(); ++p)
            if (!(std::fabs(deviation(p, board_.bin(p))) < bound_)) must_move |= bit(p);
        return must_move;
    }

    double deviation(int p, int bin) const {
        const double target = request_.targets[static_cast<size_t>(order_[static_cast<size_t>(p)])];
        return (bin_centre(request_.plan.run, bin) - target) / target * 100;
    }

    // Each tone on the bin of fewest violations among the nearest within
    // the request's limit, for a set with as few hits as can be had.
    SearchResult fewest_hits() {
        constexpr size_t looked_at = 256;
        std::vector<int> bins;
        for (size_t p = 0; p < order_.size(); ++p) {
            int chosen = candidates_[p].front().bin;
            int64_t fewest = std::numeric_limits<int64_t>::max();
            for (size_t i = 0; i < candidates_[p].size() && i < looked_at; ++i) {
                const Candidate& candidate = candidates_[p][i];
                if (!(std::fabs(candidate.deviation) < limit_) && i > 0) break;
                const int64_t count = board_.violations(candidate.bin);
                if (count < fewest) {
                    fewest = count;
                    chosen = candidate.bin;
                }
                if (count == 0) break;
            }
            board_.place(chosen);
            bins.push_back(chosen);
        }
        unwind();
        return finish(bins);
    }

    void unwind() {
        while (board_.placed() > 0) board_.remove();
    }

    std::vector<int> bins_of(const SearchResult& result) const {
        std::vector<int> bins;
        for (int tone : order_) bins.push_back(result.tones[static_cast<size_t>(tone)].bin);
        return bins;
    }

    // The result for bins per place: tones back in target order, checked
    // exactly.
    SearchResult finish(const std::vector<int>& bins) const {
        SearchResult result;
        result.tones.resize(order_.size());
        std::vector<long double> frequencies(order_.size());
        for (size_t p = 0; p < order_.size(); ++p) {
            const size_t tone = static_cast<size_t>(order_[p]);
            const double frequency = bin_centre(request_.plan.run, bins[p]);
            const double target = request_.targets[tone];
            result.tones[tone] = {target, bins[p], frequency, (frequency - target) / target * 100};
            frequencies[tone] = frequency;
            result.largest_deviation =
                std::max(result.largest_deviation, std::fabs(result.tones[tone].deviation));
        }
        result.check = check_tones(request_.plan, frequencies);
        result.clean = result.check.hit_tones == 0;
        result.found = result.clean && result.largest_deviation < limit_;
        result.nodes = nodes_;
        return result;
    }
};

}  // namespace

std::vector<double> log_spaced_targets(int count, double low, double high) {
    std::vector<double> targets;
    for (int i = 0; i < count; ++i)
        targets.push_back(low * std::pow(high / low, count == 1 ? 0.5 : i / (count - 1.0)));
    return targets;
}

double bin_centre(const Settings& run, int bin) {
    return static_cast<double>(static_cast<long double>(bin) * bin_width_of(run));
}

SearchResult search_tones(const SearchRequest& request) {
    if (request.targets.empty()) return {};
    return Search(request).run();
}

SearchResult greedy_tones(const SearchRequest& request) {
    if (request.targets.empty()) return {};
    return Search(request).greedy();
}
