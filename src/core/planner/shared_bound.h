// The bound that every thread of a search prunes by, and the order that
// breaks its ties.
//
// Each place walks its bins in one fixed order (core/planner/candidate_walk.h),
// so a set is also a path: the index of each tone's bin in its place's
// walk, place by place in the order of placing.  One thread walking the
// whole tree depth-first meets the sets in the lexicographic order of
// their paths, and a finished search of one thread gives the first of the
// best sets in that order.  Threads that share the tree out meet the sets
// in no fixed order, so the bound keeps the path of its set as well as its
// deviation, and a set replaces it when its largest deviation is smaller,
// or equal with an earlier path.  Each thread then prunes a set at a path
// before the bound's only when its deviation is above the bound's (a tie
// there is still wanted) and a set at a later path when it is not below.
// Whatever the threads and their timing, the bound after a finished walk
// is the first best set, as one thread finds it.
//
// For a fixed path the bound a thread prunes by only tightens: the
// deviation only falls, and at one deviation the bound's path only moves
// earlier, turning a path from before it to after it and never back.  So
// whatever a thread learned under an earlier bound (that no set lies
// below a node, and which tones are to blame) holds under a later one.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Whether path a comes before path b in the order of the walks.  An empty
// b stands before every path: the bound of a probe, which no set reached.
bool path_before(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

class SharedBound {
public:
    struct View {
        double deviation = 0;         // percent
        std::vector<uint32_t> path;   // empty: before every path
        uint64_t version = 0;
    };

    // Sets must lie below deviation at every path.  The set kept by offer
    // is let go.
    void reset(double deviation);

    // A clean set of this largest deviation at this path, and its bins by
    // place: true when it is before the bound, which it then becomes.
    bool offer(double deviation, const std::vector<uint32_t>& path, const std::vector<int64_t>& bins);

    // Changes whenever the bound does: a relaxed read, for polling.
    uint64_t version() const { return version_.load(std::memory_order_relaxed); }

    // A copy of the bound as it stands.
    void read(View& view) const;

    // The sets offer took since the last reset.
    int64_t sets() const { return sets_.load(std::memory_order_relaxed); }

    // The bins of the bound's set, if offer took one since the last reset,
    // and its deviation.
    bool best(std::vector<int64_t>& bins, double& deviation) const;

private:
    mutable std::mutex mutex_;
    double deviation_ = 0;
    std::vector<uint32_t> path_;
    std::vector<int64_t> bins_;
    std::atomic<uint64_t> version_{0};
    std::atomic<int64_t> sets_{0};
};
