#include "core/planner/tone_search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/planner/candidate_walk.h"
#include "core/planner/fft_bins.h"
#include "core/planner/pair_board.h"
#include "core/planner/product_board.h"
#include "core/planner/shared_bound.h"
#include "core/planner/subtree_pool.h"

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
//
// Threads.  Each walk of the tree (a probe) starts on the calling thread
// alone; once it has lasted a millisecond (more on long spectra, whose
// boards cost more to build) the other threads join, each with a board
// and walks of its own, and take subtrees from the threads that have work
// (core/planner/subtree_pool.h says why on demand and not cut at a fixed
// depth).  They prune by one shared bound that keeps the path of its set
// as well as its deviation (core/planner/shared_bound.h), so that a walk
// that runs to its end ends on the first best set in the order of the
// walks, as one thread does, whatever the threads and their timing.  What a thread learns about a subtree it gave away is lost to
// it: a place that gave part of its bins away returns every place above
// it as the conflict, and when it learns that its own bins cannot help
// (a jump past it) it drops the subtrees it gave, which hold nothing
// either.  A walk cut short by the time limit ends wherever its threads
// were, so its set may differ from one run or thread count to the next.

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
    // The bins that can be read in any order: a subtree handed to another
    // thread starts at one of them.
    static constexpr size_t cached_max = 1 << 14;

    explicit PlaceWalk(const CandidateWalk& walk) : frontier_(walk) {}

    // The i-th bin of the place, i counting up on each visit (from 0, or
    // from any bin below cached_max), beyond holding the visit's own walk
    // past the cache; false past the last bin.
    bool candidate(size_t i, std::optional<CandidateWalk>& beyond, Candidate& candidate) {
        if (i < cached_.size()) {
            candidate = cached_[i];
            return true;
        }
        return walked(i, beyond, candidate);
    }

    // The bins read so far, for the walk's inner loop.
    size_t cached() const { return cached_.size(); }
    const Candidate& operator[](size_t i) const { return cached_[i]; }

private:
    // The bins not cached yet.
    bool walked(size_t i, std::optional<CandidateWalk>& beyond, Candidate& candidate) {
        while (cached_.size() <= i && cached_.size() < cached_max && !ended_) {
            if (frontier_.next(candidate)) {
                cached_.push_back(candidate);
            } else {
                ended_ = true;
            }
        }
        if (i < cached_.size()) {
            candidate = cached_[i];
            return true;
        }
        if (ended_) return false;
        if (!beyond) beyond.emplace(frontier_);
        return beyond->next(candidate);
    }

    std::vector<Candidate> cached_;
    CandidateWalk frontier_;  // the walk after the cached bins
    bool ended_ = false;
};

template <class Board>
size_t board_bytes(const SearchRequest& request, const std::vector<int64_t>& highest);

template <>
size_t board_bytes<PairBoard>(const SearchRequest& request, const std::vector<int64_t>& highest) {
    return PairBoard::most_bytes(request.plan, static_cast<int>(highest.size()));
}

template <>
size_t board_bytes<ProductBoard>(const SearchRequest& request, const std::vector<int64_t>& highest) {
    return ProductBoard::most_bytes(request.plan, highest);
}

template <class Board>
class Search {
public:
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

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
                if (nodes_ % 1024 == 0) look_at_the_clock(board.placed());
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
                memory_stopped_ = true;
                stopped_ = true;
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
            threads_ = threads_for_request();
            walkers_.resize(threads_);
            probe();
        }
        if (interrupted_) return interrupted();
        // Cut short before its walk came down to the coarse set: that set.
        if (stopped_ && !hinted_.empty() && hint_ < best_deviation_) best_ = hinted_;
        SearchResult result = best_.empty() ? fewest_hits() : finish(best_);
        result.exhausted = !stopped_;
        return result;
    }

private:
    class Walker;

    const SearchRequest& request_;
    const Spectrum spectrum_;
    const Clock::time_point start_;
    const int tones_;
    TieKeys keys_;              // the calling thread's; each walker has its own
    const bool ordered_;
    const int64_t gap_;         // the guard + 1: how far apart ordered tones must be
    std::vector<int> order_;    // tone indices, lowest target first: the order of placing
    int64_t band_low_ = 1, band_high_ = 1;  // the span of the targets, in bins
    double limit_;              // the deviation allowed by the request, exclusive
    double bound_;              // a set must stay below this largest deviation
    std::vector<int64_t> best_; // bins per place, of the best clean set
    int64_t nodes_ = 0;         // the greedy's; each walker counts its own
    std::atomic<bool> stopped_{false};
    std::atomic<bool> memory_stopped_{false};
    std::atomic<bool> interrupted_{false};  // by the request's stop hook
    // The longest exact check of a set so far, written only while no walk
    // runs; and the last set checked, with its result.
    std::atomic<double> check_seconds_{0};
    std::vector<int64_t> finished_bins_;
    SearchResult finished_;
    bool greedy_complete_ = false;  // every tone of the greedy set found a clean bin
    double best_deviation_ = unbounded;  // of best_
    int64_t sets_ = 0;                   // clean sets the walks found
    // A probe's end, unless it has found a set since it began, and whether
    // it was reached.
    double probe_deadline_ = unbounded;
    std::atomic<bool> abandoned_{false};
    // The coarse search's set, doubled, by place, and its largest deviation.
    std::vector<int64_t> hinted_;
    double hint_ = unbounded;
    Clock::time_point last_report_ = start_;

    // The walk of the tree, shared among threads_ threads (the calling one
    // first): each has a walker of its own, kept from one probe to the
    // next; the bound they prune by; the pool they take subtrees from.
    unsigned threads_ = 1;
    std::vector<std::unique_ptr<Walker>> walkers_;
    SharedBound shared_;
    SubtreePool* pool_ = nullptr;
    std::mutex failure_mutex_;
    std::exception_ptr failure_;
    // The other threads, started the first time a walk lasts long enough;
    // whether the walk under way called them.
    std::unique_ptr<HelperTeam> team_;
    bool called_ = false;
    Clock::time_point walk_start_;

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

    // The highest bin of place p within bound (or one past it).
    int64_t window_high(int p, double bound) const {
        const long double top =
            target(p) * (1 + static_cast<long double>(bound) / 100) / spectrum_.bin_width() + 1;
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

    // The time limit, less what the last check of a set took, which the
    // set found will take again; the stop hook; a probe's end; and
    // progress (on the calling thread only, placed tones counting there);
    // from each thread every 1024 placements it tries, and every 100 ms
    // from the calling thread while it waits for work.
    void look_at_the_clock(int placed, bool calling_thread = true) {
        const Clock::time_point now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        if (elapsed >= request_.time_limit - check_seconds_) stopped_ = true;
        if (request_.stop && request_.stop()) {
            interrupted_ = true;
            stopped_ = true;
        }
        if (elapsed >= probe_deadline_ && shared_.sets() == 0) abandoned_ = true;
        if (calling_thread && request_.progress && now - last_report_ >= std::chrono::milliseconds(100)) {
            last_report_ = now;
            std::optional<double> best;
            std::vector<int64_t> bins;
            double deviation = unbounded;
            if (shared_.best(bins, deviation)) {
                best = deviation;
            } else if (!best_.empty()) {
                best = best_deviation_;
            }
            request_.progress({placed, tones_, best, elapsed});
        }
    }

    // How many threads walk the tree: the request's (0: one a processor),
    // but no more than can each have a board of their own within
    // search_memory_max.  A board that could reach that limit walks alone,
    // as the search always did; beside others, no board ever reaches it.
    // So whether the memory stops a search does not depend on the threads.
    unsigned threads_for_request() const {
        const unsigned asked = request_.threads != 0 ? request_.threads
                                                     : std::max(1u, std::thread::hardware_concurrency());
        if (asked == 1) return 1;
        std::vector<int64_t> highest;
        for (int p = 0; p < tones_; ++p) highest.push_back(high_at(p));
        size_t each = board_bytes<Board>(request_, highest);
        each += static_cast<size_t>(tones_) *
                std::min<size_t>(PlaceWalk::cached_max, static_cast<size_t>(spectrum_.bins())) * sizeof(Candidate);
        // Up to 16384 points each walker draws its keys, N/2 - 1 a place.
        if (request_.plan.points <= default_points)
            each += static_cast<size_t>(tones_) * (request_.plan.points / 2) * sizeof(uint64_t);
        const size_t fit = search_memory_max / std::max<size_t>(each, 1);
        return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(asked, fit)));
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
        if (found.interrupted) {
            interrupted_ = true;
            stopped_ = true;
        }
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
    void probe() {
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
            probe_deadline_ = trial == best ? unbounded : seconds() + (request_.time_limit - seconds()) / 2;
            walk_tree();
            probe_deadline_ = unbounded;
            if (abandoned_) {
                abandoned_ = false;
                bound_ = best;
                walk_tree();
                break;
            }
            if (stopped_ || sets_ > sets_before || trial == best) break;
            proven = trial;
            bound_ = best;
        }
    }

    // One walk of the whole tree for sets below bound_, by the calling
    // thread, joined by the others once it has lasted a while (see
    // time_to_share).  The best set it found, if any, becomes best_, and
    // its deviation bound_.
    void walk_tree() {
        shared_.reset(bound_);
        walk_start_ = Clock::now();
        SubtreePool pool;
        pool_ = &pool;
        work(0, pool);
        // The pool outlives every helper's part in the walk.
        if (called_) team_->leave();
        called_ = false;
        pool_ = nullptr;
        if (failure_) std::rethrow_exception(failure_);
        std::vector<int64_t> bins;
        double deviation = unbounded;
        if (shared_.best(bins, deviation)) {
            best_ = bins;
            best_deviation_ = deviation;
            bound_ = deviation;
        }
        sets_ += shared_.sets();
    }

    // Whether the walk under way has lasted long enough to call the other
    // threads.  To start them and let them go costs about a tenth of a
    // millisecond on a quiet machine (more on a busy one, where a woken
    // thread waits for a processor), and each builds a board of its own
    // the first time, whose arrays run over every bin: a walk shares once
    // it has lasted a millisecond and about as long as those boards take,
    // so that short searches stay as fast as they were.
    bool time_to_share() const {
        const auto share_after = std::chrono::microseconds(1000 + spectrum_.bins() / 500);
        return Clock::now() - walk_start_ >= share_after;
    }

    // Thread number's part of a walk: the whole tree for the calling
    // thread, then the subtrees the pool hands out.
    void work(unsigned number, SubtreePool& pool) {
        try {
            std::unique_ptr<Walker>& walker = walkers_[number];
            if (!walker) walker = std::make_unique<Walker>(*this, number);
            SubtreeTask task;
            if (number == 0) walker->walk(task, pool);
            const std::function<void()> tick = [&] { look_at_the_clock(0); };
            while (pool.take(task, number == 0 ? tick : nullptr)) walker->walk(task, pool);
        } catch (...) {
            {
                const std::lock_guard<std::mutex> lock(failure_mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            stopped_ = true;
            pool.close();
        }
    }

    // Calls the other threads to the walk under way (from the calling
    // thread), the first time starting them.
    void start_helpers() {
        if (called_ || threads_ < 2) return;
        called_ = true;
        if (!team_)
            team_ = std::make_unique<HelperTeam>(threads_ - 1,
                                                 [this](unsigned number, SubtreePool& pool) { work(number, pool); });
        team_->call(*pool_);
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
            tally(again);
            return again;
        }
        const double began = seconds();
        SearchResult result = checked(bins);
        check_seconds_ = std::max(check_seconds_.load(), seconds() - began);
        finished_bins_ = bins;
        finished_ = result;
        tally(result);
        return result;
    }

    // The work so far, into a result.
    void tally(SearchResult& result) const {
        result.nodes = nodes_;
        result.threads = 0;
        for (const std::unique_ptr<Walker>& walker : walkers_) {
            if (!walker) continue;
            result.nodes += walker->nodes();
            ++result.threads;
        }
        result.memory_stopped = memory_stopped_;
        result.check_seconds = check_seconds_;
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

// One thread's walk of the tree: depth-first from a subtree's root, on a
// board, walks and keys of its own, pruning by the shared bound.  It keeps
// where the set it is building lies in the order of the walks (the index
// of each placed bin, and how the path so far compares with the bound's),
// so as to prune each bin by the bound that applies at its path
// (core/planner/shared_bound.h).  When another thread asks for work it
// gives away the rest of the shallowest place it has any left at.
template <class Board>
class Search<Board>::Walker {
public:
    Walker(Search& search, unsigned number)
        : s_(search),
          number_(number),
          keys_(search.request_.seed, search.request_.plan.points),
          board_(new_board<Board>(search.request_, true)),
          index_(static_cast<size_t>(search.tones_)),
          end_(static_cast<size_t>(search.tones_)),
          relation_(static_cast<size_t>(search.tones_) + 1),
          given_(static_cast<size_t>(search.tones_)) {
        // Each place walks the bins its order and span allow; the bound
        // from the tone before is applied as the walk is read.
        for (int p = 0; p < s_.tones_; ++p)
            walks_.emplace_back(CandidateWalk(s_.spectrum_, s_.target(p), s_.static_low(p), s_.high_at(p),
                                              s_.request_.odd_bins, keys_, p));
    }
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // Walks the subtree; the walk of a pass's first, empty task is the
    // whole tree.
    void walk(const SubtreeTask& task, SubtreePool& pool) {
        pool_ = &pool;
        dropped_ = task.dropped;
        halted_ = false;
        while (board_.placed() > 0) board_.remove();
        const int level = task.level();
        bool placed = true;
        for (int p = 0; p < level && placed; ++p) {
            placed = board_.place(task.bins[static_cast<size_t>(p)]);
            index_[static_cast<size_t>(p)] = task.indices[static_cast<size_t>(p)];
        }
        if (placed) {
            root_ = level;
            read_bound(level);
            depth_first(level, task.first);
        } else {
            stop_for_memory();
        }
        dropped_.reset();
        pool_ = nullptr;
    }

    int64_t nodes() const { return nodes_; }

private:
    // How the path of places 0 .. p - 1 compares with the bound's path.
    enum Relation : int8_t { before, on, after };

    Search& s_;
    const unsigned number_;
    TieKeys keys_;
    Board board_;
    std::vector<PlaceWalk> walks_;
    std::vector<uint32_t> index_;    // per placed tone, its bin's index in its place's walk
    std::vector<size_t> end_;        // per place being tried, one past the last index it tries
    std::vector<Relation> relation_; // per place p, of places 0 .. p - 1
    // Per place being tried, the flags of the subtrees it gave away.
    std::vector<std::vector<std::shared_ptr<std::atomic<bool>>>> given_;
    SharedBound::View bound_;
    double strict_ = 0, loose_ = 0;  // the bound's deviation, and the next double above it
    int root_ = 0;                   // the place the subtree starts at
    std::shared_ptr<std::atomic<bool>> dropped_;
    SubtreePool* pool_ = nullptr;
    bool halted_ = false;            // stopped, abandoned, or the subtree dropped
    int64_t nodes_ = 0;

    static constexpr size_t no_end = std::numeric_limits<size_t>::max();
    static constexpr int64_t poll_every = 16;

    void read_bound(int depth) {
        s_.shared_.read(bound_);
        strict_ = bound_.deviation;
        loose_ = std::nextafter(strict_, unbounded);
        relation_[0] = bound_.path.empty() ? after : on;
        for (int p = 0; p < depth; ++p)
            relation_[static_cast<size_t>(p) + 1] = relation_at(p, index_[static_cast<size_t>(p)]);
    }

    // The relation of the path of places 0 .. p - 1 and then index i at p.
    Relation relation_at(int p, size_t i) const {
        const Relation above = relation_[static_cast<size_t>(p)];
        if (above != on) return above;
        const uint32_t mark = bound_.path[static_cast<size_t>(p)];
        return i < mark ? before : i == mark ? on : after;
    }

    // Paths before the bound's still want a set of its deviation.
    double bound_at(Relation relation) const { return relation == before ? loose_ : strict_; }

    // As Search::depth_first always did, for the subtree of places p and
    // below from index first of place p on: gives the tones whose bins
    // took part in every failure below, or all tones that must change
    // after a clean set was found there.  A place that gave part of its
    // bins away cannot know what failed there, and gives every place above
    // it.
    uint64_t depth_first(int p, size_t first) {
        if (p == s_.tones_) return record_set();
        const size_t place = static_cast<size_t>(p);
        const SharedBound& shared = s_.shared_;
        uint64_t conflict = 0;
        const int64_t low = s_.low_at(p, board_);
        // The nearest bin that the tone before shuts out, by standing where
        // it does (the first, as the walk goes nearest first), and its
        // index: when it lies within the bound, that tone joins the conflict.
        size_t shut_out = no_end;
        double shut_out_deviation = unbounded;
        // The bound as this thread last read it: bins before mark prune by
        // the loose deviation, the rest by the strict one.  Another thread's
        // better set is read at the next poll: a bound read late is only
        // looser.
        size_t mark = mark_at(p);
        double loose = loose_, strict = strict_;
        auto reread = [&] {
            if (shared.version() != bound_.version) read_bound(p);
            mark = mark_at(p);
            loose = loose_;
            strict = strict_;
        };
        board_.enter(low, s_.window_high(p, mark > first ? loose : strict));
        PlaceWalk& walk = walks_[place];
        std::optional<CandidateWalk> beyond;
        Candidate candidate;
        end_[place] = no_end;
        size_t end = no_end;  // end_[place], which a poll may lower
        for (size_t i = first; i < end; ++i) {
            if (i < walk.cached()) {
                candidate = walk[i];
            } else if (!walk.candidate(i, beyond, candidate)) {
                break;
            }
            if (!(std::fabs(candidate.deviation) < (i < mark ? loose : strict))) break;
            if (candidate.bin < low) {
                if (shut_out == no_end) {
                    shut_out = i;
                    shut_out_deviation = std::fabs(candidate.deviation);
                }
                continue;
            }
            if (++nodes_ % poll_every == 0) {
                poll(p, i);
                if (halted_) return unwind(p);
                end = end_[place];
                reread();
            }
            const Block block = board_.test(candidate.bin);
            if (!block.fits) {
                conflict |= block.culprits;
                continue;
            }
            if (!board_.place(candidate.bin)) {
                stop_for_memory();
                return unwind(p);
            }
            index_[place] = static_cast<uint32_t>(i);
            relation_[place + 1] = relation_at(p, i);
            const uint64_t below = depth_first(p + 1, 0);
            board_.remove();
            if (halted_) return unwind(p);
            end = end_[place];
            reread();
            // Nothing this tone can do mends what failed below, whichever
            // of its bins it takes: those given away too.
            if ((below & place_bit(p)) == 0) {
                drop_given(place);
                return below;
            }
            conflict |= below & ~place_bit(p);
        }
        if (!given_[place].empty()) {
            given_[place].clear();
            return first_places(p);
        }
        // The tone before moves only to a later bin of its own walk.
        if (p > 0 && shut_out != no_end && shut_out_deviation < bound_for_shut_out(p, shut_out))
            conflict |= place_bit(p - 1);
        return conflict;
    }

    // The bins of place p before this index prune by the loose bound, the
    // rest by the strict one.
    size_t mark_at(int p) const {
        const Relation relation = relation_[static_cast<size_t>(p)];
        if (relation == before) return no_end;
        if (relation == after) return 0;
        return bound_.path[static_cast<size_t>(p)];
    }

    // The bound of the paths that the tone before opens by moving: to a
    // later bin of its walk (an earlier one was tried), with place p on the
    // shut out bin, at index; the earliest of them prunes by the loosest.
    double bound_for_shut_out(int p, size_t index) const {
        const size_t q = static_cast<size_t>(p) - 1;
        Relation relation = relation_[q];
        if (relation == on) {
            const uint32_t next = index_[q] + 1, mark = bound_.path[q];
            relation = next < mark ? before : next == mark ? on : after;
            // On the bound's path so far: the places below decide, and
            // may yet come before it.
            if (relation == on) relation = index <= bound_.path[q + 1] ? before : after;
        }
        return bound_at(relation);
    }

    // A clean set within the bound: the best so far, unless another
    // thread has found a better one.  The tones at its largest deviation
    // must move: every set after it must be below that.
    uint64_t record_set() {
        double largest = 0;
        for (int p = 0; p < board_.placed(); ++p)
            largest = std::max(largest, std::fabs(s_.deviation(p, board_.bin(p))));
        std::vector<int64_t> bins;
        for (int p = 0; p < board_.placed(); ++p) bins.push_back(board_.bin(p));
        s_.shared_.offer(largest, index_, bins);
        read_bound(s_.tones_);
        uint64_t must_move = 0;
        for (int p = 0; p < board_.placed(); ++p)
            if (!(std::fabs(s_.deviation(p, board_.bin(p))) < largest)) must_move |= place_bit(p);
        return must_move;
    }

    // Now and then: whether to stop, the clock, and a thread that waits.
    void poll(int p, size_t i) {
        if (nodes_ % 1024 == 0) s_.look_at_the_clock(board_.placed(), number_ == 0);
        if (s_.stopped_ || s_.abandoned_ || (dropped_ && dropped_->load(std::memory_order_relaxed))) {
            halted_ = true;
            return;
        }
        if (number_ == 0 && !s_.called_ && nodes_ % 256 == 0 && s_.time_to_share()) s_.start_helpers();
        if (pool_->wanted()) give_away(p, i);
    }

    // The bins after the one each place is on, at the shallowest place
    // that has any within the bound, to a thread that waits; the place
    // here, p, is on bin i.
    void give_away(int p, size_t i) {
        for (int q = root_; q <= p; ++q) {
            const size_t place = static_cast<size_t>(q);
            const size_t next = (q == p ? i : index_[place]) + 1;
            if (next >= end_[place] || next >= PlaceWalk::cached_max) continue;
            std::optional<CandidateWalk> unused;
            Candidate candidate;
            if (!walks_[place].candidate(next, unused, candidate)) continue;
            if (!(std::fabs(candidate.deviation) < bound_at(relation_at(q, next)))) continue;
            SubtreeTask task;
            for (int t = 0; t < q; ++t) task.bins.push_back(board_.bin(t));
            task.indices.assign(index_.begin(), index_.begin() + q);
            task.first = static_cast<uint32_t>(next);
            task.dropped = std::make_shared<std::atomic<bool>>(false);
            std::shared_ptr<std::atomic<bool>> flag = task.dropped;
            if (pool_->give(task)) {
                end_[place] = next;
                given_[place].push_back(std::move(flag));
            }
            return;
        }
    }

    // The subtrees place gave away hold nothing the bound wants.
    void drop_given(size_t place) {
        for (const std::shared_ptr<std::atomic<bool>>& flag : given_[place])
            flag->store(true, std::memory_order_relaxed);
        given_[place].clear();
    }

    // Leaving place p as the walk stops: what it gave away stops too.
    uint64_t unwind(int p) {
        drop_given(static_cast<size_t>(p));
        return 0;
    }

    void stop_for_memory() {
        s_.memory_stopped_ = true;
        s_.stopped_ = true;
        halted_ = true;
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

std::optional<uint32_t> points_for_clean_set(const SearchRequest& request, double within) {
    if (refused(request)) return std::nullopt;
    SearchRequest trial = request;
    trial.progress = nullptr;
    const double cap = std::nextafter(within, unbounded);
    for (uint64_t points = request.plan.points; points <= points_max; points *= 2) {
        trial.plan.points = static_cast<uint32_t>(points);
        const SearchResult result = greedy_with(trial, cap);
        if (result.found && result.largest_deviation <= within) return trial.plan.points;
    }
    return std::nullopt;
}
