#include "core/planner/tone_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include "core/planner/candidate_walk.h"
#include "core/planner/fft_bins.h"
#include "core/planner/pair_board.h"
#include "core/planner/product_board.h"

// How the search works.
//
// While it places tones the search counts in whole bins (core/planner/whole_bins.h
// proves that a component of tones on bin centres lands in the bin its
// whole-number value gives), on a board that keeps the placed tones'
// components: PairBoard for the pairs mixing, ProductBoard's sets of sums
// for the all-tone mixing.  The set it returns is checked once more.
//
// The search proper is a depth-first branch and bound over the tones,
// lowest target first: the low tones, where a bin is many percent of the
// target, have few candidates and decide the largest deviation, so they
// are settled first.  Each tone tries its bins nearest first, made one at a
// time by a CandidateWalk within the bins its place allows.  When a tone
// has no bin left, the search jumps back to the latest tone that took part
// in blocking it (conflict-directed backjumping), not merely to the one
// before (PairBoard names the tones of each component exactly; a product
// on ProductBoard names every placed tone, so there the search backtracks
// chronologically).  Each clean set found tightens the bound, the tones
// that reached it becoming the conflict, so the same walk goes on towards
// better sets until none is left; the bound is first probed below the
// greedy's (see probe).  The sets are taken in the same order whatever
// the bound, so the set a finished search ends on is the first best one in
// that order: at 16384 points with pairs mixing, the set the search gave
// before lengths, orders and spans came in, whenever that set keeps them.
//
// Order and span: the tone at place p lies at least p * (G + 1) bins above
// the span's lower end and (n - 1 - p) * (G + 1) below its upper end, since
// every clean ordered set has its tones more than G bins apart; and more
// than G bins above the tone before it, which, when that bound shuts out a
// bin that the deviation bound would have allowed, joins the conflict.

namespace {

using Clock = std::chrono::steady_clock;

constexpr double unbounded = std::numeric_limits<double>::infinity();

// The bin nearest to a frequency, kept to the bins a tone can take.
int64_t nearest_bin(const Spectrum& spectrum, double frequency) {
    const int64_t bin = spectrum.bin_of(frequency);
    if (bin == no_bin) return spectrum.last_bin();
    return std::max<int64_t>(bin, 1);
}

template <class Board>
Board new_board(const SearchRequest& request, bool keep_levels);

template <>
PairBoard new_board<PairBoard>(const SearchRequest& request, bool) {
    return PairBoard(request.plan, static_cast<int>(request.targets.size()));
}

template <>
ProductBoard new_board<ProductBoard>(const SearchRequest& request, bool keep_levels) {
    return ProductBoard(request.plan, static_cast<int>(request.targets.size()), keep_levels,
                        search_memory_max);
}

// The bins of one place in the order it tries them, as far as the search
// has walked, so that each visit to the place reads them again instead of
// working them out; past cached_max bins, a copy of the walk goes on.
class PlaceWalk {
public:
    explicit PlaceWalk(const CandidateWalk& walk) : frontier_(walk) {}

    // The i-th bin of the place, i counting up from 0 on each visit, beyond
    // holding the visit's own walk past the cache; false past the last bin.
    bool candidate(size_t i, std::optional<CandidateWalk>& beyond, Candidate& candidate) {
        if (i < cached_.size()) {
            candidate = cached_[i];
            return true;
        }
        if (ended_) return false;
        if (cached_.size() < cached_max) {
            if (!frontier_.next(candidate)) {
                ended_ = true;
                return false;
            }
            cached_.push_back(candidate);
            return true;
        }
        if (!beyond) beyond.emplace(frontier_);
        return beyond->next(candidate);
    }

private:
    static constexpr size_t cached_max = 1 << 14;
    std::vector<Candidate> cached_;
    CandidateWalk frontier_;  // the walk after the cached bins
    bool ended_ = false;
};

template <class Board>
class Search {
public:
    explicit Search(const SearchRequest& request)
        : request_(request),
          spectrum_(request.plan),
          start_(Clock::now()),
          tones_(static_cast<int>(request.targets.size())),
          keys_(request.seed, request.plan.points),
          ordered_(!request.unordered),
          gap_(int64_t{request.plan.guard} + 1) {
        order_.resize(request.targets.size());
        for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int>(i);
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            return request.targets[static_cast<size_t>(a)] < request.targets[static_cast<size_t>(b)];
        });
        limit_ = request.max_deviation ? std::nextafter(std::fabs(*request.max_deviation), unbounded)
                                       : unbounded;
        bound_ = request.keep_best ? unbounded : limit_;
        band_low_ = nearest_bin(spectrum_, target(0));
        band_high_ = nearest_bin(spectrum_, target(tones_ - 1));
    }

    // The greedy set, trying only bins within cap (exclusive).
    SearchResult greedy(double cap) {
        Board board = new_board<Board>(request_, false);
        std::vector<int64_t> bins;
        greedy_complete_ = true;
        for (int p = 0; p < tones_; ++p) {
            CandidateWalk walk(spectrum_, target(p), low_at(p, board), high_at(p), request_.odd_bins,
                               keys_, p);
            int64_t chosen = -1;
            for (Candidate candidate; !stopped_ && walk.next(candidate);) {
                if (!(std::fabs(candidate.deviation) < cap)) break;
                ++nodes_;
                look_at_the_clock(board.placed());
                if (board.fits(candidate.bin)) {
                    chosen = candidate.bin;
                    break;
                }
            }
            // No clean bin: the nearest, hits and all.
            if (chosen < 0) {
                greedy_complete_ = false;
                chosen = fallback_bin(p, board);
            }
            bins.push_back(chosen);
            if (!board.place(chosen)) {
                memory_stopped_ = stopped_ = true;
                greedy_complete_ = false;
                break;
            }
        }
        fill_in(bins);
        if (interrupted_) return interrupted();
        SearchResult result = finish(bins);
        if (!greedy_complete_) result.found = false;
        return result;
    }

    SearchResult run() {
        SearchResult greedy_set = greedy(bound_);
        if (interrupted_) return interrupted();
        // No walk, nor its boards, when the greedy set's check has taken
        // what the limit leaves.
        if (seconds() >= request_.time_limit - check_seconds_) stopped_ = true;
        if (greedy_complete_ && greedy_set.clean && greedy_set.largest_deviation < bound_) {
            best_ = bins_by_place(greedy_set);
            bound_ = greedy_set.largest_deviation;
            best_deviation_ = bound_;
        }
        if (request_.plan.mixing == Mixing::all && !stopped_) coarse_hint();
        if (!stopped_) {
            Board board = new_board<Board>(request_, true);
            // Each place walks the bins its order and span allow; the bound
            // from the tone before is applied as the walk is read.
            for (int p = 0; p < tones_; ++p)
                walks_.emplace_back(CandidateWalk(spectrum_, target(p), static_low(p), high_at(p),
                                                  request_.odd_bins, keys_, p));
            probe(board);
        }
        if (interrupted_) return interrupted();
        // Cut short before its walk came down to the coarse set: that set.
        if (stopped_ && !hinted_.empty() && hint_ < best_deviation_) best_ = hinted_;
        SearchResult result = best_.empty() ? fewest_hits() : finish(best_);
        result.exhausted = !stopped_;
        return result;
    }

private:
    const SearchRequest& request_;
    const Spectrum spectrum_;
    const Clock::time_point start_;
    const int tones_;
    TieKeys keys_;
    const bool ordered_;
    const int64_t gap_;         // the guard + 1: how far apart ordered tones must be
    std::vector<int> order_;    // tone indices, lowest target first: the order of placing
    int64_t band_low_ = 1, band_high_ = 1;  // the span of the targets, in bins
    double limit_;              // the deviation allowed by the request, exclusive
    double bound_;              // a set must stay below this largest deviation
    std::vector<int64_t> best_; // bins per place, of the best clean set
    std::vector<PlaceWalk> walks_;  // per place, for the depth-first search
    int64_t nodes_ = 0;
    bool stopped_ = false;
    bool interrupted_ = false;  // by the request's stop hook
    double check_seconds_ = 0;  // the longest exact check of a set so far
    std::vector<int64_t> finished_bins_;  // the last set checked, and its result
    SearchResult finished_;
    bool memory_stopped_ = false;
    bool greedy_complete_ = false;  // every tone of the greedy set found a clean bin
    double best_deviation_ = unbounded;  // of best_
    int64_t sets_ = 0;                   // clean sets the walks found
    // A probe's end, unless it has found a set since it began (sets_ was
    // probe_sets_), and whether it was reached.
    double probe_deadline_ = unbounded;
    int64_t probe_sets_ = 0;
    bool abandoned_ = false;
    // The coarse search's set, doubled, by place, and its largest deviation.
    std::vector<int64_t> hinted_;
    double hint_ = unbounded;
    Clock::time_point last_report_ = start_;

    double target(int place) const {
        return request_.targets[static_cast<size_t>(order_[static_cast<size_t>(place)])];
    }

    double deviation(int place, int64_t bin) const {
        return bin_deviation(spectrum_, bin, target(place));
    }

    // The bins place p may take.
    int64_t static_low(int p) const { return ordered_ ? band_low_ + p * gap_ : 1; }
    int64_t high_at(int p) const {
        return ordered_ ? band_high_ - (tones_ - 1 - p) * gap_ : spectrum_.last_bin();
    }
    int64_t low_at(int p, const Board& board) const {
        int64_t low = static_low(p);
        if (ordered_ && p > 0) low = std::max(low, board.bin(p - 1) + gap_);
        return low;
    }

    // The highest bin of place p within the bound (or one past it).
    int64_t window_high(int p) const {
        const long double top =
            target(p) * (1 + static_cast<long double>(bound_) / 100) / spectrum_.bin_width() + 1;
        return top < static_cast<long double>(high_at(p)) ? static_cast<int64_t>(top) : high_at(p);
    }

    // A bin for a tone that has no clean one: the nearest its place
    // allows, else the nearest in the span at or above the tone before,
    // else the nearest of all.
    int64_t fallback_bin(int p, const Board& board) {
        Candidate candidate;
        if (CandidateWalk(spectrum_, target(p), low_at(p, board), high_at(p), request_.odd_bins, keys_, p)
                .next(candidate) ||
            CandidateWalk(spectrum_, target(p), loose_low(p, board), loose_high(), request_.odd_bins,
                          keys_, p)
                .next(candidate) ||
            CandidateWalk(spectrum_, target(p), 1, spectrum_.last_bin(), false, keys_, p).next(candidate))
            return candidate.bin;
        return 1;
    }

    // Tones a board could not take, when its memory ran out, on their
    // nearest bins.
    void fill_in(std::vector<int64_t>& bins) {
        Candidate candidate;
        while (static_cast<int>(bins.size()) < tones_) {
            const int p = static_cast<int>(bins.size());
            CandidateWalk(spectrum_, target(p), 1, spectrum_.last_bin(), false, keys_, p).next(candidate);
            bins.push_back(candidate.bin);
        }
    }

    // The bins of a set with hits: in the span and not below the tone
    // before, when ordered.
    int64_t loose_low(int p, const Board& board) const {
        if (!ordered_) return 1;
        return p > 0 ? std::max(band_low_, board.bin(p - 1)) : band_low_;
    }
    int64_t loose_high() const { return ordered_ ? band_high_ : spectrum_.last_bin(); }

    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    // The result of a search its stop hook ended.
    static SearchResult interrupted() {
        SearchResult result;
        result.interrupted = true;
        return result;
    }

    // Every 1024 placements: the time limit, less what the last check of a
    // set took, which the set found will take again; the stop hook; and
    // progress.
    void look_at_the_clock(int placed) {
        if (nodes_ % 1024 != 0) return;
        const Clock::time_point now = Clock::now();
        if (seconds() >= request_.time_limit - check_seconds_) stopped_ = true;
        if (request_.stop && request_.stop()) interrupted_ = stopped_ = true;
        if (seconds() >= probe_deadline_ && sets_ == probe_sets_) abandoned_ = true;
        if (request_.progress && now - last_report_ >= std::chrono::milliseconds(100)) {
            last_report_ = now;
            std::optional<double> best;
            if (!best_.empty()) best = best_deviation_;
            request_.progress({placed, tones_, best, seconds()});
        }
    }

    // A set on the spectrum of half the length with half the guard, its
    // bins doubled, is a set here: each of its components doubles too, and
    // one within G/2 bins of a tone there is within G here.  Crowded sets
    // are found far sooner there, so a quarter of the time goes to that
    // search (itself halving again while its guard allows), and a clean set
    // it finds that keeps this search's order and span becomes the first
    // probe's bound.  The walk here then finds its own first set within
    // that bound, so that a search run to its end gives the same set with
    // or without the hint; one cut short gives the coarse set when its own
    // walk came no nearer.  All-tone mixing only: the sets of pairs mixing
    // at 16384 points must stay as they were.
    void coarse_hint() {
        const PlanSettings& plan = request_.plan;
        if (plan.guard == 0 || request_.odd_bins || plan.points / 2 < points_min) return;
        SearchRequest coarse = request_;
        coarse.plan.points = plan.points / 2;
        coarse.plan.guard = plan.guard / 2;
        coarse.time_limit = (request_.time_limit - check_seconds_ - seconds()) / 4;
        // Its own greedy set's check, at half the length, takes about half
        // of one here, and it makes two: with less time, it would only
        // overrun the limit.
        if (!(coarse.time_limit > check_seconds_)) return;
        coarse.keep_best = false;
        coarse.progress = nullptr;
        const SearchResult found = search_tones(coarse);
        if (found.interrupted) interrupted_ = stopped_ = true;
        if (!found.clean) return;
        std::vector<int64_t> bins;
        for (int tone : order_) bins.push_back(2 * int64_t{found.tones[static_cast<size_t>(tone)].bin});
        for (int p = 0; p < tones_; ++p) {
            if (bins[static_cast<size_t>(p)] < static_low(p) || bins[static_cast<size_t>(p)] > high_at(p)) return;
            if (ordered_ && p > 0 && bins[static_cast<size_t>(p)] <= bins[static_cast<size_t>(p) - 1]) return;
        }
        double largest = 0;
        for (int p = 0; p < tones_; ++p)
            largest = std::max(largest, std::fabs(deviation(p, bins[static_cast<size_t>(p)])));
        if (!(largest < bound_) || !board_finds_clean(bins)) return;
        hinted_ = bins;
        hint_ = largest;
    }

    // The search in probes: a bound below the best set so far (half of it,
    // then a tenth above the highest bound proven empty) is tried first,
    // since a tight bound prunes far more, and its walk either finds a set
    // below it, going on down to the best there is, or proves that none
    // lies below it; the last probe is the best set's own deviation.  A
    // probe that has found nothing when half the time left is gone gives
    // way to that last one.  Whatever the probes, a search that runs to its
    // end gives the first best set in the order of the walks.
    void probe(Board& board) {
        constexpr int probes_max = 8;
        double proven = 0;  // no clean set has a largest deviation below this
        for (int probes = 0; !stopped_; ++probes) {
            const double best = bound_;
            double trial = best;
            if (std::isfinite(best) && probes < probes_max)
                trial = proven == 0 ? best / 2 : std::min(best, proven * 1.1);
            if (!(trial < best * (1 - 1e-6))) trial = best;
            // Just above the coarse set's deviation, so that it is found.
            if (probes == 0 && !hinted_.empty()) trial = std::nextafter(hint_, unbounded);
            const int64_t sets_before = sets_;
            bound_ = trial;
            probe_sets_ = sets_;
            probe_deadline_ = trial == best ? unbounded : seconds() + (request_.time_limit - seconds()) / 2;
            depth_first(0, board);
            probe_deadline_ = unbounded;
            if (abandoned_) {
                abandoned_ = false;
                bound_ = best;
                depth_first(0, board);
                break;
            }
            if (stopped_ || sets_ > sets_before || trial == best) break;
            proven = trial;
            bound_ = best;
        }
    }

    // Tries every bin for the tone at place p and below; gives the tones
    // whose bins took part in every failure below, or all tones that must
    // change after a clean set was found there.
    uint64_t depth_first(int p, Board& board) {
        if (p == tones_) return record_set(board);
        uint64_t conflict = 0;
        const int64_t low = low_at(p, board);
        // The nearest bin that the tone before shuts out, by standing where
        // it does: when it lies within the bound, that tone joins the
        // conflict.
        double shut_out = unbounded;
        board.enter(low, window_high(p));
        PlaceWalk& walk = walks_[static_cast<size_t>(p)];
        std::optional<CandidateWalk> beyond;
        Candidate candidate;
        for (size_t i = 0; walk.candidate(i, beyond, candidate); ++i) {
            if (!(std::fabs(candidate.deviation) < bound_)) break;
            if (candidate.bin < low) {
                shut_out = std::min(shut_out, std::fabs(candidate.deviation));
                continue;
            }
            ++nodes_;
            look_at_the_clock(board.placed());
            if (stopped_ || abandoned_) return 0;
            const Block block = board.test(candidate.bin);
            if (!block.fits) {
                conflict |= block.culprits;
                continue;
            }
            if (!board.place(candidate.bin)) {
                memory_stopped_ = stopped_ = true;
                return 0;
            }
            const uint64_t below = depth_first(p + 1, board);
            board.remove();
            if (stopped_ || abandoned_) return 0;
            // Nothing this tone can do mends what failed below.
            if ((below & place_bit(p)) == 0) return below;
            conflict |= below & ~place_bit(p);
        }
        if (p > 0 && shut_out < bound_) conflict |= place_bit(p - 1);
        return conflict;
    }

    // A clean set within the bound: the best so far.  The bound drops to
    // its largest deviation, so the tones at that deviation must move.
    uint64_t record_set(const Board& board) {
        double largest = 0;
        for (int p = 0; p < board.placed(); ++p)
            largest = std::max(largest, std::fabs(deviation(p, board.bin(p))));
        best_.clear();
        for (int p = 0; p < board.placed(); ++p) best_.push_back(board.bin(p));
        bound_ = largest;
        best_deviation_ = largest;
        ++sets_;
        uint64_t must_move = 0;
        for (int p = 0; p < board.placed(); ++p)
            if (!(std::fabs(deviation(p, board.bin(p))) < bound_)) must_move |= place_bit(p);
        return must_move;
    }

    // Each tone on the bin of fewest violations among the nearest within
    // the request's limit, for a set with as few hits as can be had.
    SearchResult fewest_hits() {
        constexpr int looked_at = 256;
        Board board = new_board<Board>(request_, false);
        std::vector<int64_t> bins;
        for (int p = 0; p < tones_; ++p) {
            CandidateWalk walk(spectrum_, target(p), loose_low(p, board), loose_high(),
                               request_.odd_bins, keys_, p);
            int64_t chosen = -1;
            int64_t fewest = std::numeric_limits<int64_t>::max();
            Candidate candidate;
            for (int i = 0; i < looked_at && walk.next(candidate); ++i) {
                if (!(std::fabs(candidate.deviation) < limit_) && i > 0) break;
                const int64_t count = board.violations(candidate.bin);
                if (count < fewest) {
                    fewest = count;
                    chosen = candidate.bin;
                }
                if (count == 0) break;
            }
            if (chosen < 0) chosen = fallback_bin(p, board);
            bins.push_back(chosen);
            if (!board.place(chosen)) {
                memory_stopped_ = true;
                break;
            }
        }
        fill_in(bins);
        return finish(bins);
    }

    std::vector<int64_t> bins_by_place(const SearchResult& result) const {
        std::vector<int64_t> bins;
        for (int tone : order_) bins.push_back(result.tones[static_cast<size_t>(tone)].bin);
        return bins;
    }

    // Whether the board finds the set clean: each tone, placed in order,
    // fits among the ones before it.
    bool board_finds_clean(const std::vector<int64_t>& bins) const {
        Board board = new_board<Board>(request_, false);
        for (int64_t bin : bins) {
            if (!board.fits(bin) || !board.place(bin)) return false;
        }
        return true;
    }

    // The result for bins per place: tones back in target order, checked
    // exactly, each set once; how long the check took is kept, for the
    // clock.
    SearchResult finish(const std::vector<int64_t>& bins) {
        if (!finished_bins_.empty() && bins == finished_bins_) {
            SearchResult again = finished_;
            again.nodes = nodes_;
            again.memory_stopped = memory_stopped_;
            again.check_seconds = check_seconds_;
            return again;
        }
        const double began = seconds();
        SearchResult result = checked(bins);
        check_seconds_ = std::max(check_seconds_, seconds() - began);
        finished_bins_ = bins;
        finished_ = result;
        result.check_seconds = check_seconds_;
        return result;
    }

    SearchResult checked(const std::vector<int64_t>& bins) const {
        SearchResult result;
        result.tones.resize(order_.size());
        std::vector<long double> frequencies(order_.size());
        for (size_t p = 0; p < order_.size(); ++p) {
            const size_t tone = static_cast<size_t>(order_[p]);
            const double frequency = spectrum_.centre(bins[p]);
            const double target = request_.targets[tone];
            result.tones[tone] = {target, static_cast<int>(bins[p]), frequency,
                                  (frequency - target) / target * 100};
            frequencies[tone] = frequency;
            result.largest_deviation =
                std::max(result.largest_deviation, std::fabs(result.tones[tone].deviation));
        }
        result.check = check_tones(request_.plan, frequencies);
        const PlanSettings& plan = request_.plan;
        result.clean = result.check.problem == ComponentProblem::none && result.check.hit_tones == 0;
        result.found = result.clean && result.largest_deviation < limit_;
        result.strays = result.largest_deviation > stray_deviation;
        result.nodes = nodes_;
        result.memory_stopped = memory_stopped_;
        if (request_.odd_bins) result.reaching_orders = reaching_orders(plan);
        return result;
    }

    static std::vector<uint32_t> reaching_orders(const PlanSettings& plan) {
        std::set<uint32_t> orders{1};
        const HarmonicSeries series = harmonic_series(plan.run);
        for (uint32_t h = series.first; series.holds(h); h += series.step) orders.insert(h);
        for (uint32_t k = 2; k <= plan.run.im_order; ++k) orders.insert(k);
        if (plan.mixing == Mixing::pairs && plan.three_tone) orders.insert(3);
        std::vector<uint32_t> reaching;
        for (uint32_t order : orders)
            if (plan.guard > 0 || order % 2 == 1) reaching.push_back(order);
        return reaching;
    }
};

// What a request too large or empty gives, or nothing when it can be run.
std::optional<SearchResult> refused(const SearchRequest& request) {
    if (request.targets.empty()) return SearchResult{};
    SearchResult result;
    result.too_many_targets = request.targets.size() > search_targets_max;
    result.bad_points = !valid_points(request.plan.points);
    result.order_too_high = request.plan.run.im_order > search_im_order_max(request.plan.mixing);
    if (result.too_many_targets || result.bad_points || result.order_too_high) return result;
    return std::nullopt;
}

template <class Board>
SearchResult greedy_of(const SearchRequest& request, double cap) {
    return Search<Board>(request).greedy(cap);
}

SearchResult greedy_with(const SearchRequest& request, double cap) {
    if (request.plan.mixing == Mixing::all) return greedy_of<ProductBoard>(request, cap);
    return greedy_of<PairBoard>(request, cap);
}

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
    if (auto result = refused(request)) return *result;
    if (request.plan.mixing == Mixing::all) return Search<ProductBoard>(request).run();
    return Search<PairBoard>(request).run();
}

SearchResult greedy_tones(const SearchRequest& request) {
    if (auto result = refused(request)) return *result;
    return greedy_with(request, unbounded);
}

std::optional<uint32_t> points_for_clean_set(const SearchRequest& request, double within, double budget,
                                             double first_cost, bool* cut_short) {
    if (cut_short != nullptr) *cut_short = false;
    if (refused(request)) return std::nullopt;
    SearchRequest trial = request;
    trial.progress = nullptr;
    const double cap = std::nextafter(within, unbounded);
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // A look expected to take less than this is made whatever the budget:
    // such looks, each twice the one before, add up to less than twice
    // the last, and a note that names no length for want of a few
    // milliseconds would help no one.
    constexpr double cheap = 0.1;
    double cost = first_cost;
    for (uint64_t points = request.plan.points; points <= points_max; points *= 2) {
        const double began = elapsed();
        if (cost >= cheap && began + cost > budget) {
            if (cut_short != nullptr) *cut_short = true;
            return std::nullopt;
        }
        trial.plan.points = static_cast<uint32_t>(points);
        const SearchResult result = greedy_with(trial, cap);
        if (result.found && result.largest_deviation <= within) return trial.plan.points;
        cost = 2 * (elapsed() - began);
    }
    return std::nullopt;
}
