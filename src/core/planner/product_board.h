// The tones placed so far and their components in whole bins, for the
// all-tone mixing: every sum k1*b1 + k2*b2 + ... over two or more distinct
// tones with 2 <= sum |ki| <= K, and each tone's harmonics.
//
// The sums are kept as sets, word-parallel bits on the number line: for
// each order o below K, U_o holds every signed sum of the placed tones
// with 1 <= sum |ki| <= o (each tone once, so Fi + Fj - Fj is Fi and not a
// product); and a set holds the bins their components occupy.  Placing
// tone c makes U_o from the sets before it by shift-OR,
//
//     U_o' = U_o  u  {j*c : 1 <= |j| <= o}  u  (U_{o-|j|} + j*c for 1 <= |j| < o),
//
// and adds the bins of its new products, the folded |j*c + s| for s in
// U_{K-|j|}.  Since every U_o is symmetric (s in it, -s in it), a new
// product lands within the guard of a tone's window W = [b - G, b + G] when
// some s in U_{K-j} lies in W - j*c or W + j*c, for j = 1 .. K - 1: two
// look-ups per order and window, each a few words.  Folded, the window
// stands for all its images W + l*N.
//
// A node of the search tries many bins for one tone against the same
// sets, so after a few of them the board works out at once which bins of
// the node's window are blocked: the components' set widened by the guard,
// and for each j the sets U_{K-j} widened by the guard and shifted by each
// tone, looked up at j*c (unfolded spectra, windows clear of the top).
//
// Which tones make a product is not kept, so a bin blocked by a product
// names every placed tone as its culprit: the search backtracks
// chronologically there.  Working out exact culprits (by levels and by
// taking the sum apart) was tried: on crowded sets the latest tone nearly
// always takes part, so it saved few placements and cost three times the
// time.  A harmonic or a tone in the way is named exactly, except among
// the bins of a window worked out at once, which blame every placed tone
// too.
//
// Memory: U_o spans [-o*top, o*top] for the highest placed bin top, so
// sum over o < K of 2*o*top bits, and the components' bins up to N/2 bits,
// per level kept: at N = 2^20 and K = 5, at most 1.4 MB a level (88 MB for
// 64 levels); at N = 2^24, 22 MB a level.  Placing stops short of a
// memory limit rather than allocating past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/planner/bit_spans.h"
#include "core/planner/conflicts.h"
#include "core/planner/plan_settings.h"
#include "core/planner/whole_bins.h"

class ProductBoard {
public:
    // keep_levels: keep the sets of every level, for remove(); without,
    // only the latest two are kept (a greedy pass), and only clear() takes
    // tones away.  The sets never take more than memory_limit bytes.
    ProductBoard(const PlanSettings& plan, int tones, bool keep_levels, size_t memory_limit);

    int placed() const { return static_cast<int>(bins_.size()); }
    int64_t bin(int place) const { return bins_[static_cast<size_t>(place)]; }

    // The next tone will be tried on bins from low to high: the board may
    // prepare to answer for many of them at once.
    void enter(int64_t low, int64_t high);

    bool fits(int64_t c) const;

    // As fits, with the culprits of a block.
    Block test(int64_t c);

    // How many reasons keep bin c from taking the next tone: tones, and
    // the occupied positions that a look-up meets.
    int64_t violations(int64_t c) const;

    // Places the next tone at bin c, whether it fits or not; false, with
    // nothing placed, when its sets would pass the memory limit.
    bool place(int64_t c);

    // Takes the last tone placed away again (keep_levels only).
    void remove();

    // Takes every tone away.
    void clear();

    size_t bytes() const { return bytes_; }

    // The most bytes a board of this plan can hold, in its sets (what
    // memory_limit counts: every level and filter it keeps, each grown to
    // its widest) and beside them, when the tone of place p never stands
    // above highest[p]: the bound that lets a search give each of several
    // threads a board of its own that never reaches the limit.
    static size_t most_bytes(const PlanSettings& plan, const std::vector<int64_t>& highest);

private:
    struct Level {
        std::vector<BitSpan> sums;  // sums[o] is U_o, for o = 1 .. K - 1
        BitSpan components;         // bins 0 .. N/2 - 1 holding a component
        int64_t top = 0;            // the highest placed bin
    };

    // The blocked bins of a node's window, worked out once: for c in
    // low .. high, c is blocked when components has bit c (a component,
    // a tone or a harmonic of c within the guard), or for some j
    // the bit j*c of plus[j] or minus[j] (a product hitting a placed tone),
    // or widened[j] has bit (j-1)*c or (j+1)*c (a product hitting c
    // itself, j = 1 meaning bit 0).
    struct Filter {
        bool active = false;
        bool built = false;
        int64_t low = 0, high = 0;
        int tried = 0;
        BitSpan components;
        std::vector<BitSpan> widened, plus, minus;  // per j, 1 .. K - 1
    };

    const WholeBins spectrum_;
    const int64_t last_bin_;
    const int64_t guard_;
    const HarmonicSeries harmonics_;
    const int64_t im_order_;
    const bool keep_levels_;
    const size_t memory_limit_;
    std::vector<Level> levels_;
    std::vector<Filter> filters_;  // per level kept, for the node at that level
    std::vector<int64_t> bins_;
    std::vector<uint8_t> near_;  // how many tones hold each bin within their guard
    size_t bytes_ = 0;

    const Level& level(int placed) const {
        return levels_[static_cast<size_t>(keep_levels_ ? placed : placed % 2)];
    }
    Level& level(int placed) {
        return levels_[static_cast<size_t>(keep_levels_ ? placed : placed % 2)];
    }

    int64_t reach(int64_t top) const;
    uint64_t tones_near(int64_t x) const;
    void near(int64_t c, int by);
    // Whether the harmonics of c or the tones keep it out, and who.
    bool blocked_by_tones(int64_t c, Block& block) const;
    // Whether a component lands within the guard of bin c or a new product
    // of c within the guard of a tone, one look-up at a time.
    bool products_block(int64_t c) const;
    template <class Look>
    bool each_look_up(int64_t c, Look look) const;
    void build(Filter& filter);
    bool filter_blocks(const Filter& filter, int64_t c) const;
};
