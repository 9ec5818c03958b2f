// The tones placed so far and their components in whole bins, for the
// all-tone mixing: every sum k1*b1 + k2*b2 + ... over two or more distinct
// tones with 2 <= sum |ki| <= K, and each tone's harmonics.
//
// The sums are kept as sets, word-parallel bits on the number line: for
// each order o below K, U_o holds every signed sum of the placed tones
// with 1 <= sum |ki| <= o (each tone once, so Fi + Fj - Fj is Fi and not a
// product); and the set of bins their components occupy.  Placing tone c
// makes U_o from the sets before it by shift-OR,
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
// Which tones make a product is not kept, so a blocked bin's culprits are
// found by levels: the sets are kept after each placement, and the fewest
// first tones whose sets already block the bin (a binary search over the
// levels, monotone since sets only grow) are the culprits.  That is a
// superset of the exact culprits, so jumps are shorter than the pairs
// mixing's but never wrong.  A harmonic or a tone in the way is named
// exactly.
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

#include "core/bit_spans.h"
#include "core/conflicts.h"
#include "core/plan_settings.h"
#include "core/whole_bins.h"

class ProductBoard {
public:
    // keep_levels: keep the sets of every level, for remove() and for
    // culprits; without, only the latest two are kept (a greedy pass), the
    // culprits of a block are every placed tone, and only clear() takes
    // tones away.  The sets never take more than memory_limit bytes.
    ProductBoard(const PlanSettings& plan, int tones, bool keep_levels, size_t memory_limit);

    int placed() const { return static_cast<int>(bins_.size()); }
    int64_t bin(int place) const { return bins_[static_cast<size_t>(place)]; }

    bool fits(int64_t c) const;

    // As fits, with the culprits of a block.  known: tones already named
    // by other blocks; a block that the first of them alone explain gives
    // those and costs no search.
    Block test(int64_t c, uint64_t known) const;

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

private:
    struct Level {
        std::vector<BitSpan> sums;  // sums[o] is U_o, for o = 1 .. K - 1
        BitSpan components;         // bins 0 .. N/2 - 1 holding a component
        int64_t top = 0;            // the highest placed bin
    };

    const WholeBins spectrum_;
    const int64_t last_bin_;
    const int64_t guard_;
    const HarmonicSeries harmonics_;
    const int64_t im_order_;
    const bool keep_levels_;
    const size_t memory_limit_;
    std::vector<Level> levels_;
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
    // Whether, with the first q tones alone, a component lands within the
    // guard of bin c or a new product of c within the guard of a tone.
    bool products_block(int q, int64_t c) const;
    template <class Look>
    bool each_look_up(int q, int64_t c, Look look) const;
};
