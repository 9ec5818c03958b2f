// The bins a plan occupies: its tones and every component it predicts,
// which the noise floor and the search for unexpected spurs leave out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class OccupiedBins {
public:
    OccupiedBins() = default;
    // For a spectrum of points (bins 0 .. points / 2): bin 0 (DC) and bin
    // points / 2 always, each of bins, and each bin within guard of one,
    // every number folded into 0 .. points / 2 as the spectrum folds it
    // (bin_levels.h).  points: even, > 0.
    OccupiedBins(size_t points, const std::vector<int64_t>& bins, size_t guard = 0);

    size_t points() const { return points_; }
    // bin: 0 .. points / 2.
    bool occupied(size_t bin) const { return flags_[bin] != 0; }
    // The bins 1 .. points / 2 - 1 that nothing occupies, ascending.
    const std::vector<size_t>& noise_bins() const { return noise_; }

private:
    size_t points_ = 0;
    std::vector<char> flags_;
    std::vector<size_t> noise_;
};
