// Placing tones near targets so that no component hits any of them.
//
// Every tone sits on a bin centre of the plan's spectrum (Spectrum::centre):
// the double nearest to bin * rate / N, which is what a .daf line holding
// its shortest exact decimal reads back as, so that every component is a
// whole number of bins (core/planner/whole_bins.h says why).  A set is clean when
// no component lies within the guard of a tone and no two tones within
// the guard of each other, the components being those of the plan: its
// harmonics, its mixing (all-tone sums or pairs), folded or dropped past
// the Nyquist frequency.  Among clean sets the search seeks the one whose
// largest deviation from its target, in percent of the target, is
// smallest.
//
// Unless the request is unordered, the tones keep the order of their
// targets (each on a higher bin than the tone of the next lower target;
// equal targets in the order given) and stay inside the targets' span, its
// ends taken as the bins nearest to the lowest and the highest target.
// With odd_bins every tone takes an odd bin.  "The best there is" means
// the best among such sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/planner/plan_limits.h"
#include "core/planner/plan_settings.h"
#include "core/planner/tone_check.h"

struct SearchProgress {
    int placed;                           // tones placed in the set being built
    int tones;
    std::optional<double> best_deviation;  // percent, of the best clean set so far
    double seconds;
};

// The most targets a search takes and its IM orders are in plan_limits.h.

// The most memory the all-tone search keeps its sets in; it stops, as at
// its time limit, rather than pass it.
constexpr size_t search_memory_max = size_t{1} << 30;

// A set whose largest deviation is beyond this, in percent, strays from
// its targets: the result says so.
constexpr double stray_deviation = 10;

struct SearchRequest {
    PlanSettings plan;
    std::vector<double> targets;          // Hz, each above 0 and at most half the rate
    std::optional<double> max_deviation;  // percent: a set beyond it is no answer
    uint64_t seed = search_default_seed;  // breaks ties between equally near bins
    double time_limit = search_default_time_limit;  // seconds
    bool odd_bins = false;                // tones on odd bins only
    bool unordered = false;               // tones may leave the targets' order and span
    // When no clean set within max_deviation is found, the result carries
    // the clean set nearest its targets that was found beyond it, if any
    // (the search then goes on past max_deviation to find it).
    bool keep_best = false;
    // How many threads walk the search's tree, as RunOptions::threads: 0
    // for one a processor.  Threads change only how soon a search ends: one
    // that runs to its end gives the same set on any number of them.
    unsigned threads = 1;
    // Called now and then, on the calling thread, while the search runs.
    std::function<void(const SearchProgress&)> progress;
    // Asked with the clock, every few milliseconds of the search, from any
    // of its threads (so it must be safe to call from several at once):
    // true ends it at once, the result then holding nothing but
    // interrupted (a front end that was interrupted, Ctrl-C in Python).
    // Empty: never stopped.
    std::function<bool()> stop;
};

struct PlacedTone {
    double target;
    int bin;
    double frequency;  // Hz, the bin's centre
    double deviation;  // percent of the target, with its sign
};

struct SearchResult {
    std::vector<PlacedTone> tones;  // in the order of the targets
    double largest_deviation = 0;   // percent, the largest |deviation|
    // No component hits a tone.  check_tones decides, for the plans it
    // models (pairs mixing, 16384 points, unfolded); for the others, until
    // it forms their components, the search's own whole-bin count does.
    bool clean = false;
    bool found = false;      // clean, and within max_deviation
    bool exhausted = false;  // no clean set with a smaller largest deviation exists
    bool strays = false;     // largest_deviation above stray_deviation
    CheckReport check;       // the hits of this set, as check_tones finds them
    int64_t nodes = 0;       // placements tried
    // How many threads walked the search's tree: more than one only when
    // the request asked for them and a walk lasted long enough to share.
    unsigned threads = 0;
    // With odd_bins: the orders of the components formed (1 for a tone on
    // a tone, each harmonic's, each IM order) that can land within the
    // guard of a tone at all, ascending.  Every component of order o lands
    // on a bin of o's parity, so with a guard of 0 only odd orders can.
    std::vector<uint32_t> reaching_orders;
    // The search stopped because its sets reached search_memory_max.
    bool memory_stopped = false;
    // The request's stop hook ended the search: no set, nothing checked.
    bool interrupted = false;
    // Seconds the longest exact check of a set took (check_tones), which a
    // caller that checks a set of this plan again can expect to wait.
    double check_seconds = 0;
    // Refused, nothing searched and no tones: more than search_targets_max
    // targets; an IM order beyond what the mixing takes; an FFT length
    // that is not a power of two from points_min to points_max.
    bool too_many_targets = false;
    bool order_too_high = false;
    bool bad_points = false;
};

// Both calls give an empty result for no targets.
//
// The search: first the greedy set below, then sets ever closer to their
// targets, until none is left or the time is up.  When it finds no clean
// set within the bounds, the result is the set with the fewest hits it
// could make (or with keep_best the nearest clean set beyond the bounds),
// and found is false.  The same request gives the same result, unless the
// time limit cut the search short.
//
// The time limit holds the whole call, the exact check of the set found
// included (check_tones: at 2^24 points and IM 5 it takes seconds): the
// walk stops early enough to leave it the time the greedy set's check
// took, and a set checked once is not checked again.  One part cannot be
// cut: the greedy set and its check come first, whatever they take, so a
// plan whose single check outlasts the limit ends after it.
SearchResult search_tones(const SearchRequest& request);

// The obvious greedy, for comparison: each tone, lowest target first, on
// the nearest bin that keeps the set clean, whatever its deviation; found
// is false when some tone has no such bin.
SearchResult greedy_tones(const SearchRequest& request);

// The smallest FFT length, a power of two from the request's own up to
// points_max, at which the greedy above, with the request's other settings,
// finds a clean set whose largest deviation is at most within percent;
// nothing when none does (or the request is refused).  Each length's
// greedy tries only bins within that deviation.
std::optional<uint32_t> points_for_clean_set(const SearchRequest& request, double within);

// count targets spread logarithmically from low to high, both included;
// one target stands at the band's geometric centre.
std::vector<double> log_spaced_targets(int count, double low, double high);

// The frequency of bin on 16384 points: bin * bin_width in extended
// precision, rounded to the nearest double.
double bin_centre(const Settings& run, int bin);
