#include "audio/work_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

unsigned work_threads(unsigned requested, size_t items, size_t memory_each, size_t memory_budget) {
    size_t threads = requested != 0 ? requested : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, std::max<size_t>(items, 1));
    if (memory_each > 0 && memory_budget > 0) threads = std::min(threads, std::max<size_t>(1, memory_budget / memory_each));
    return static_cast<unsigned>(std::max<size_t>(threads, 1));
}

bool Turns::wait(size_t item) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return abandoned_ || next_ == item; });
    return !abandoned_;
}

void Turns::done(size_t item) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (next_ == item) ++next_;
    }
    changed_.notify_all();
}

void Turns::abandon() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        abandoned_ = true;
    }
    changed_.notify_all();
}

void run_items(unsigned threads, size_t items, const std::function<void(size_t item, unsigned worker)>& work,
               Turns* turns) {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::exception_ptr failure;
    const auto run = [&](unsigned worker) {
        for (;;) {
            if (stop.load()) return;
            const size_t item = next.fetch_add(1);
            if (item >= items) return;
            try {
                work(item, worker);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(lock);
                if (!failure) failure = std::current_exception();
                stop.store(true);
                if (turns != nullptr) turns->abandon();
                return;
            }
        }
    };
    std::vector<std::thread> others;
    const unsigned count = std::max(1u, threads);
    try {
        for (unsigned w = 1; w < count && w < items; ++w) others.emplace_back(run, w);
    } catch (...) {
        // No thread to be had: the ones started and this one do the work.
    }
    run(0);
    for (std::thread& other : others) other.join();
    if (failure) std::rethrow_exception(failure);
}
