#include "core/planner/shared_bound.h"

#include <algorithm>

bool path_before(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (b.empty()) return false;
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void SharedBound::reset(double deviation) {
    const std::lock_guard<std::mutex> lock(mutex_);
    deviation_ = deviation;
    path_.clear();
    bins_.clear();
    sets_.store(0, std::memory_order_relaxed);
    version_.fetch_add(1, std::memory_order_relaxed);
}

bool SharedBound::offer(double deviation, const std::vector<uint32_t>& path, const std::vector<int64_t>& bins) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const bool before = deviation < deviation_ || (deviation == deviation_ && path_before(path, path_));
    if (!before) return false;
    deviation_ = deviation;
    path_ = path;
    bins_ = bins;
    sets_.fetch_add(1, std::memory_order_relaxed);
    version_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void SharedBound::read(View& view) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    view.deviation = deviation_;
    view.path = path_;
    view.version = version_.load(std::memory_order_relaxed);
}

bool SharedBound::best(std::vector<int64_t>& bins, double& deviation) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (bins_.empty()) return false;
    bins = bins_;
    deviation = deviation_;
    return true;
}
