// Placing tones near targets so that no component hits any of them.
//
// Every tone sits on a bin centre: the double nearest to bin * bin_width,
// which is what a .daf line holding its shortest exact decimal reads back
// as.  A set is clean when check_tones finds no hit on it: no component
// within the guard of a tone, and no two tones within the guard of each
// other.  Among clean sets the search seeks the one whose largest
// deviation from its target, in percent of the target, is smallest.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/plan_settings.h"
#include "core/tone_check.h"

struct SearchProgress {
    int placed;                           // tones placed in the set being built
    int tones;
    std::optional<double> best_deviation;  // percent, of the best clean set so far
    double seconds;
};

// The most targets one search takes: the search keeps the tones that
// block a bin as the bits of one 64-bit word.
constexpr size_t search_targets_max = 64;

struct SearchRequest {
    PlanSettings plan;
    std::vector<double> targets;          // Hz, each above 0 and at most half the rate
    std::optional<double> max_deviation;  // percent: a set beyond it is no answer
    uint64_t seed = 1;                    // breaks ties between equally near bins
    double time_limit = 10;               // seconds
    // Called now and then, on the calling thread, while the search runs.
    std::function<void(const SearchProgress&)> progress;
};

struct PlacedTone {
    double target;
    int bin;
    double frequency;  // Hz, the double nearest to bin * bin_width
    double deviation;  // percent of the target, with its sign
};

struct SearchResult {
    std::vector<PlacedTone> tones;  // in the order of the targets
    double largest_deviation = 0;   // percent, the largest |deviation|
    bool clean = false;             // check_tones finds no hit
    bool found = false;             // clean, and within max_deviation
    bool exhausted = false;         // no clean set with a smaller largest deviation exists
    CheckReport check;              // the hits of this set, exactly
    int64_t nodes = 0;              // placements tried
    // More than search_targets_max targets were asked for: nothing was
    // searched, and the result holds no tones.
    bool too_many_targets = false;
};

// Both calls take up to search_targets_max targets, and give an empty
// result for none.
//
// The search: first the greedy set below, then sets ever closer to their
// targets, until none is left or the time is up.  When it finds no clean
// set within the bounds, the result is the set with the fewest hits it
// could make, and found is false.  The same request gives the same result,
// unless the time limit cut the search short.
SearchResult search_tones(const SearchRequest& request);

// The obvious greedy, for comparison: each tone, lowest target first, on
// the nearest bin that keeps the set clean, whatever its deviation; found
// is false when some tone has no such bin.
SearchResult greedy_tones(const SearchRequest& request);

// count targets spread logarithmically from low to high, both included;
// one target stands at the band's geometric centre.
std::vector<double> log_spaced_targets(int count, double low, double high);

// The frequency of bin: bin * bin_width in extended precision, rounded to
// the nearest double.
double bin_centre(const Settings& run, int bin);
