// Phases that keep the largest sample of a multitone's period low.
//
// The search minimises the Lp norm of the period's samples for p = 8, 16,
// 32, ... 4096, each stage starting where the one before ended: the Lp norm
// is smooth, and as p grows it tends to the largest sample, which is what
// is wanted.  Each stage is a limited-memory BFGS descent whose gradient
// with respect to the K phases comes from the samples at the tone bins
// alone.  From p = 32 on, the norm is taken over the samples that can
// matter: those within reach of the peak, where reach allows for the
// largest change the phases could make before the set is taken afresh
// (a trust region on the sum of a_k |dphi_k|), so that every sample left
// out stays below the level whose p-th power is negligible.  Such a stage
// costs K multiplications a sample of that set in place of two FFTs of the
// whole period.  The descent is made from several random starts, the
// best kept: on log-spaced tones each start ends in a different local
// minimum, and the spread among them is about 1.5 %.
//
// The work is counted, never timed: the same tones, seed and effort give
// the same phases on any machine with the same FFTW.  A time limit can
// only stop the search early, and the result then says so.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "audio/multitone.h"

struct PhaseProgress {
    uint64_t starts_done = 0;
    uint64_t starts = 0;
    double best_crest_factor = 0;  // of the best period so far
};

struct PhaseSearchSettings {
    uint64_t seed = 1;    // the random starts: random_phases(K, seed + s) for start s
    uint64_t effort = 0;  // how many starts, up to effort_max; 0 = default_effort(points)
    std::optional<double> time_limit;  // seconds
    // The threads the starts share: 0 for one a processor.  The phases are
    // the same for any number when there is no time limit.
    unsigned threads = 1;
    // Called on the calling thread after each start that ends whole.
    std::function<void(const PhaseProgress&)> progress;
    // Asked where the time limit is, between the steps of a descent: true
    // ends the search at once, stopped early and interrupted (a front end
    // that was interrupted, Ctrl-C in Python).  Empty: never stopped.
    std::function<bool()> stop;
};

struct PhaseSearchResult {
    std::vector<double> phases;  // one per tone, in [0, 2 pi)
    double crest_factor = 0;     // sample peak / RMS of the period of these phases
    uint64_t starts = 0;         // descents made, the last perhaps cut short
    uint64_t iterations = 0;     // steps taken over all descents
    uint64_t evaluations = 0;    // values and gradients computed
    bool stopped_early = false;  // the time limit came before the last start ended
    bool interrupted = false;    // the stop hook ended it: the phases are no answer
};

// The most starts a search is asked for: a bound on a mistyped count; a
// start takes about 0.5 s at 65536 points, so 2^32 of them about 70 years.
constexpr uint64_t effort_max = uint64_t{1} << 32;

// The starts of the default effort: 12 * 65536 / points, from 1 to 16:
// 16 up to 32768 points, 12 at 65536, 3 at 262144, 1 from 524288, so that
// the work stays near that of 12 starts at 65536 points.
uint64_t default_effort(size_t points);

// tones: at least one.  Throws only std::bad_alloc.
PhaseSearchResult optimize_phases(const Multitone& tones, const PhaseSearchSettings& settings);
