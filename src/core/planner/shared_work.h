// Work shared out to threads, which take it a part at a time from a common
// counter: the census of many components, a band of a listing.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

// The threads a setting names (run_options.h: 0 for every processor), as
// a count of at least 1.
size_t thread_count(unsigned threads);

// Calls work(worker) on workers threads at once, the calling thread being
// worker 0, and returns when every call has.  A thread that cannot be
// started is no failure: its worker never runs, so work must take its
// parts from a common counter (PartCounter), never by its number alone;
// the number is for the worker's own scratch.
void share_work(size_t workers, const std::function<void(size_t worker)>& work);

// The parts of some work, handed out one at a time.
class PartCounter {
public:
    explicit PartCounter(size_t parts) : parts_(parts) {}
    // The next part, or false when every part is taken.
    bool next(size_t& part) {
        part = next_.fetch_add(1, std::memory_order_relaxed);
        return part < parts_;
    }

private:
    const size_t parts_;
    std::atomic<size_t> next_{0};
};
