#include "core/planner/subtree_pool.h"

#include <chrono>

bool SubtreePool::give(SubtreeTask& task) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (over_ || wanted_.load(std::memory_order_relaxed) <= 0) return false;
    queue_.push_back(std::move(task));
    count_wanted();
    changed_.notify_one();
    return true;
}

bool SubtreePool::take(SubtreeTask& task, const std::function<void()>& tick) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!over_ && !queue_.empty()) {
        task = std::move(queue_.front());
        queue_.pop_front();
        count_wanted();
        return true;
    }
    ++idle_;
    count_wanted();
    for (;;) {
        if (!over_ && idle_ == workers_ && queue_.empty()) {
            over_ = true;
            changed_.notify_all();
        }
        if (over_) return false;
        if (!queue_.empty()) {
            task = std::move(queue_.front());
            queue_.pop_front();
            --idle_;
            count_wanted();
            return true;
        }
        if (!tick) {
            changed_.wait(lock);
            continue;
        }
        if (changed_.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout) {
            lock.unlock();
            tick();
            lock.lock();
        }
    }
}

void SubtreePool::close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    over_ = true;
    changed_.notify_all();
}

void SubtreePool::enlist(int workers) {
    const std::lock_guard<std::mutex> lock(mutex_);
    workers_ += workers;
}

void SubtreePool::leave() {
    const std::lock_guard<std::mutex> lock(mutex_);
    --workers_;
    changed_.notify_all();
}
