#include "core/planner/subtree_pool.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long a thread that has run out of work watches for more before it
// sleeps.  Work usually comes back within microseconds, while others have
// some to give; a sleeping thread is woken by a system call and, on a busy
// machine, may wait a millisecond or more for a processor.
constexpr std::chrono::microseconds watch_for(500);

// Watches until done() or the time is up; whether done().
template <class Done>
bool watch(std::chrono::microseconds how_long, Done done) {
    const Clock::time_point until = Clock::now() + how_long;
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

bool SubtreePool::give(SubtreeTask& task) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (over_ || wanted_.load(std::memory_order_relaxed) <= 0) return false;
    queue_.push_back(std::move(task));
    count_wanted();
    changed();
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
            changed();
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
        // Watch a while, without the lock, then sleep.
        const uint64_t seen = changes_.load(std::memory_order_relaxed);
        lock.unlock();
        watch(watch_for, [&] { return changes_.load(std::memory_order_relaxed) != seen; });
        lock.lock();
        if (changes_.load(std::memory_order_relaxed) != seen) continue;
        if (!tick) {
            changed_.wait(lock, [&] { return changes_.load(std::memory_order_relaxed) != seen; });
            continue;
        }
        if (!changed_.wait_for(lock, std::chrono::milliseconds(100),
                               [&] { return changes_.load(std::memory_order_relaxed) != seen; })) {
            lock.unlock();
            tick();
            lock.lock();
        }
    }
}

void SubtreePool::close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    over_ = true;
    changed();
    changed_.notify_all();
}

void SubtreePool::enlist() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++workers_;
}

HelperTeam::HelperTeam(unsigned helpers, std::function<void(unsigned, SubtreePool&)> work)
    : helpers_(helpers), work_(std::move(work)) {
    seats_.resize(static_cast<size_t>(helpers) + 1);
    for (unsigned number = 1; number <= helpers; ++number) seats_[number] = std::make_unique<Seat>();
}

HelperTeam::~HelperTeam() {
    quit_ = true;
    wake_all();
    if (first_.joinable()) first_.join();
}

void HelperTeam::call(SubtreePool& pool) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        joining_ = &pool;
    }
    calls_.fetch_add(1);
    if (!started_) {
        started_ = true;
        try {
            first_ = std::thread([this] { start(); });
        } catch (const std::system_error&) {
        }
    }
    wake_all();
}

void HelperTeam::leave() {
    watch(watch_for, [&] { return inside_.load() == 0; });
    std::unique_lock<std::mutex> lock(mutex_);
    left_.wait(lock, [&] { return inside_.load() == 0; });
    joining_ = nullptr;
}

// The seat's lock, taken after calls_ or quit_ changed, keeps a helper from
// missing the call between looking and sleeping.
void HelperTeam::wake_all() {
    for (unsigned number = 1; number <= helpers_; ++number) {
        Seat& seat = *seats_[number];
        { const std::lock_guard<std::mutex> lock(seat.mutex); }
        seat.called.notify_one();
    }
}

// Helper 1: starts the others (as many as will start), helps, and joins
// them when the team is let go.
void HelperTeam::start() {
    std::vector<std::thread> others;
    for (unsigned number = 2; number <= helpers_; ++number) {
        try {
            others.emplace_back([this, number] { help(number); });
        } catch (const std::system_error&) {
            break;
        }
    }
    help(1);
    for (std::thread& other : others) other.join();
}

void HelperTeam::help(unsigned number) {
    Seat& seat = *seats_[number];
    uint64_t answered = 0;
    for (;;) {
        auto news = [&] { return quit_.load() || calls_.load() != answered; };
        if (!watch(std::chrono::microseconds(2000), news)) {
            std::unique_lock<std::mutex> lock(seat.mutex);
            seat.called.wait(lock, news);
        }
        if (quit_) return;
        answered = calls_.load();
        SubtreePool* pool = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            pool = joining_;
            if (pool == nullptr) continue;
            pool->enlist();
            ++inside_;
        }
        work_(number, *pool);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --inside_;
        }
        left_.notify_all();
    }
}
