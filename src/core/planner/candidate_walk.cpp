#include "core/planner/candidate_walk.h"

#include <cmath>

TieKeys::TieKeys(uint64_t seed, uint32_t points)
    : seed_(seed),
      per_place_(int64_t{points} / 2 - 1),
      drawn_(points <= default_points),
      engine_(seed) {}

namespace {

// SplitMix64's finaliser: every bit of the input moves every bit of the
// output.
uint64_t mixed(uint64_t z) {
    z += 0x9e3779b97f4a7c15u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

}  // namespace

uint64_t TieKeys::key(int place, int64_t bin) {
    if (!drawn_) return mixed(mixed(seed_) ^ (uint64_t(place) << 32 | uint64_t(bin)));
    const size_t index = static_cast<size_t>(place * per_place_ + bin - 1);
    while (draws_.size() <= index) draws_.push_back(engine_());
    return draws_[index];
}

CandidateWalk::CandidateWalk(const Spectrum& spectrum, double target, int64_t low, int64_t high,
                             bool odd, TieKeys& keys, int place)
    : width_(spectrum.bin_width()),
      target_(target),
      low_(low),
      high_(high),
      step_(odd ? 2 : 1),
      keys_(keys),
      place_(place) {
    // The highest bin whose centre (Spectrum::centre, from the width taken
    // once) is not above the target: a first guess from the quotient, then
    // set right against the centres themselves, so that the bins below it
    // and above it each grow in |deviation|.
    const long double guess = std::floor(static_cast<long double>(target) / width_);
    auto centre = [&](int64_t bin) { return static_cast<double>(static_cast<long double>(bin) * width_); };
    int64_t split = static_cast<int64_t>(std::min<long double>(
        std::max<long double>(guess, 0), static_cast<long double>(spectrum.bins())));
    while (split > 0 && centre(split) > target) --split;
    while (split + 1 < spectrum.bins() && centre(split + 1) <= target) ++split;
    down_ = std::min(split, high_);
    up_ = std::max(split + 1, low_);
    if (odd) {
        if (down_ % 2 == 0) --down_;
        if (up_ % 2 == 0) ++up_;
    }
    if (down_ >= low_) down_deviation_ = deviation(down_);
    if (up_ <= high_) up_deviation_ = deviation(up_);
}

double CandidateWalk::deviation(int64_t bin) const { return bin_deviation(width_, bin, target_); }

bool CandidateWalk::next(Candidate& candidate) {
    const bool below = down_ >= low_, above = up_ <= high_;
    if (!below && !above) return false;
    bool take_down = below;
    if (below && above) {
        const double d = std::fabs(down_deviation_), u = std::fabs(up_deviation_);
        take_down = d != u ? d < u : keys_.key(place_, down_) < keys_.key(place_, up_);
    }
    if (take_down) {
        candidate = {down_, down_deviation_};
        down_ -= step_;
        if (down_ >= low_) down_deviation_ = deviation(down_);
    } else {
        candidate = {up_, up_deviation_};
        up_ += step_;
        if (up_ <= high_) up_deviation_ = deviation(up_);
    }
    return true;
}
