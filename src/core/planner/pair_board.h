// The tones placed so far and their components in whole bins, for the
// pairs mixing: harmonics, m*Fi + n*Fj and |m*Fi - n*Fj| of every pair
// and, with three_tone, Fi + Fj + Fk and |Fi + Fj - Fk| of three.  Each
// component keeps the tones it comes from, so a blocked bin names exactly
// the tones that block it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/planner/conflicts.h"
#include "core/planner/plan_settings.h"
#include "core/planner/whole_bins.h"

class PairBoard {
public:
    PairBoard(const PlanSettings& plan, int tones);

    int placed() const { return static_cast<int>(bins_.size()); }
    int64_t bin(int place) const { return bins_[static_cast<size_t>(place)]; }

    // The next tone will be tried on bins from low to high: nothing to
    // prepare here.
    void enter(int64_t, int64_t) {}

    // Whether bin c can take the next tone: no tone within the guard, no
    // component within the guard, and none of its new components within
    // the guard of a tone, itself included.  The culprits are exact.
    Block test(int64_t c) const;
    bool fits(int64_t c) const { return test(c).fits; }

    // How many reasons keep bin c from taking the next tone.
    int64_t violations(int64_t c) const;

    // Places the next tone at bin c, whether it fits or not; always true.
    bool place(int64_t c);

    // Takes the last tone placed away again.
    void remove();

    // The most bytes a board of this plan holds with all its tones placed:
    // 5 a bin, and an entry for every component (each harmonic of a tone,
    // m*Fi + n*Fj and |m*Fi - n*Fj| of each pair, four of each three),
    // twice over for the growth of the pool.
    static size_t most_bytes(const PlanSettings& plan, int tones);

private:
    const WholeBins spectrum_;
    const int64_t last_bin_;
    const int64_t guard_;
    const HarmonicSeries harmonics_;
    const int64_t im_order_;
    const bool three_tone_;
    std::vector<int64_t> bins_;
    // The components in each bin, as the tones each involves: a stack per
    // bin (the latest first), since tones are taken away in the reverse
    // order of placing, kept as lists threaded through one pool.
    struct Entry {
        uint64_t partners;
        int32_t next;  // the entry below it in its bin, or -1
        int32_t bin;
    };
    std::vector<int32_t> top_;  // per bin, its latest entry or -1
    std::vector<Entry> pool_;
    std::vector<size_t> marks_;
    std::vector<uint8_t> cover_;  // how many tones hold each bin within their guard

    uint64_t tones_near(int64_t x) const;
    int64_t entries(int64_t bin) const;
    void cover(int64_t c, int by);

    template <class Visit>
    void for_each_new_component(int64_t c, Visit visit) const;
    template <class Visit>
    bool pair_products(int64_t c, int64_t q, uint64_t partners, Visit& visit) const;
};
