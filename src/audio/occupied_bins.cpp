#include "audio/occupied_bins.h"

#include <algorithm>

#include "audio/bin_levels.h"

OccupiedBins::OccupiedBins(size_t points, const std::vector<int64_t>& bins, size_t guard)
    : points_(points), flags_(points / 2 + 1, 0) {
    const size_t last = points / 2;
    flags_[0] = 1;
    flags_[last] = 1;
    // A guard as wide as the spectrum covers all of it; a wider one would
    // only take longer.
    const int64_t reach = static_cast<int64_t>(std::min(guard, last));
    for (int64_t bin : bins) {
        const int64_t centre = static_cast<int64_t>(fold_bin(bin, points));
        for (int64_t d = -reach; d <= reach; ++d) flags_[fold_bin(centre + d, points)] = 1;
    }
    for (size_t k = 1; k < last; ++k)
        if (flags_[k] == 0) noise_.push_back(k);
}
