// The portable way: one lane, on any processor; its decision is the rule's
// own (decide_estimate), in plain arithmetic, the estimate not fused.
#include <cmath>

#include "core/converter/bin_rule.h"
#include "core/converter/pairs/lanes.h"

namespace {

struct Portable {
    static constexpr int width = 1;
    using Doubles = double;
    using Mask = bool;
    using Bins = int;
    struct Decided {
        int where;
        unsigned open;
    };

    static double splat(double x) { return x; }
    static double steps() { return 0; }
    static double load(const double* x) { return *x; }
    static double add(double x, double y) { return x + y; }
    static double sub(double x, double y) { return x - y; }
    static double mul(double x, double y) { return x * y; }
    static double min(double x, double y) { return y < x ? y : x; }
    static double max(double x, double y) { return x < y ? y : x; }
    static double ceil(double x) { return std::ceil(x); }
    static double floor(double x) { return std::floor(x); }
    static double estimate(double m, double slope, double ck) { return m * slope + ck; }
    static bool at_most(double x, double y) { return x <= y; }
    static bool all() { return true; }
    static double keep(double x, bool mask) { return mask ? x : 0; }
    static double lane(double x, int) { return x; }
    static double total(double x) { return x; }
    static int scratch(int first) { return first; }
    static void count(int64_t* counts, int where) { ++counts[where]; }
    static void store(int where, int* bins) { *bins = where; }

    static Decided decide(double estimate, bool mask, double limit, double bound, double upper,
                          int scratch) {
        const int bin = decide_estimate(std::fabs(estimate), {bound, limit, upper}).bin;
        const bool counted = mask && bin >= 0 && bin < bin_count;
        return {counted ? bin : scratch, mask && bin == undecided_bin ? 1u : 0u};
    }
};

}  // namespace

#include "core/converter/pairs/lane_loops.h"

int64_t count_portable(const EstimateWindows& family, int64_t* counts, UndecidedSink& undecided) {
    return count_family<Portable>(family, counts, undecided);
}

void decide_portable(const double* estimates, int count, double bound, int* bins) {
    decide_estimates<Portable>(estimates, count, bound, bins);
}
