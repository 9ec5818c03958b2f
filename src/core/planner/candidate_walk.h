// The bins a tone may take, nearest its target first, made one at a time.
//
// The deviation of bin b from a target t is (centre(b) - t) / t * 100,
// monotone in b, so the bins in order of |deviation| are those below the
// target, walking down, merged with those above it, walking up: no list of
// all N/2 bins is formed or sorted.  Bins equally near (a target midway
// between two centres, or on one) are taken in the order of a key drawn
// from the seed.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "core/planner/fft_bins.h"

struct Candidate {
    int64_t bin;
    double deviation;  // percent of the target, with its sign
};

// The key of each bin for each place in the order of placing, which breaks
// ties.  Up to 16384 points it is the draw of mt19937_64(seed) numbered
// place * (N/2 - 1) + bin - 1, so that each place's keys are the next N/2 - 1
// draws, as the search drew them when it sorted every bin: its sets there
// stay as they were.  Longer spectra would need N/2 draws a place, so there
// the key is a hash of the seed, the place and the bin.  Keys are drawn
// only when a tie asks for one.
class TieKeys {
public:
    TieKeys(uint64_t seed, uint32_t points);
    uint64_t key(int place, int64_t bin);

private:
    uint64_t seed_;
    int64_t per_place_;  // N/2 - 1 keys a place, when drawn
    bool drawn_;
    std::mt19937_64 engine_;
    std::vector<uint64_t> draws_;
};

// The bins from low to high (both included; only odd ones when odd), in
// order of their |deviation| from target, ties broken by the keys of place.
class CandidateWalk {
public:
    CandidateWalk(const Spectrum& spectrum, double target, int64_t low, int64_t high, bool odd,
                  TieKeys& keys, int place);

    // The next bin, nearest first; false when every bin has been given.
    bool next(Candidate& candidate);

private:
    const long double width_;  // the spectrum's bin width, taken once
    double target_;
    int64_t low_, high_, step_;
    TieKeys& keys_;
    int place_;
    int64_t down_, up_;  // the next bin below the target and above it
    double down_deviation_ = 0, up_deviation_ = 0;

    double deviation(int64_t bin) const;
};

// The deviation of bin from target, in percent, as every part of the
// search reckons it: from Spectrum::centre(bin), here worked out from the
// bin width once taken (long double bin times the width, rounded to a
// double), since Spectrum::bin_width() costs more than the rest of a
// candidate.
inline double bin_deviation(long double width, int64_t bin, double target) {
    const double centre = static_cast<double>(static_cast<long double>(bin) * width);
    return (centre - target) / target * 100;
}
inline double bin_deviation(const Spectrum& spectrum, int64_t bin, double target) {
    return bin_deviation(spectrum.bin_width(), bin, target);
}
