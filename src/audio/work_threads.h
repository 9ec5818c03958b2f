// Work handed out to threads: items numbered from 0, each taken by the
// next thread free, lowest first.  What an item computes must depend on
// its number alone, and what the items give is combined by the caller in
// the items' order: the threads then change nothing but the time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

// Items taking turns in their order, to add what they give into one sum
// in a fixed order while the next items are still at work: wait(item)
// returns true once every item below it has called done(), false once
// the work was abandoned (an item failed).
class Turns {
public:
    bool wait(size_t item);
    void done(size_t item);
    void abandon();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    size_t next_ = 0;
    bool abandoned_ = false;
};

// The threads to use: requested, or one a processor for 0, never more
// than items nor than memory_budget / memory_each (each thread's own
// memory, in bytes; 0 for no bound), and at least 1.
unsigned work_threads(unsigned requested, size_t items, size_t memory_each = 0, size_t memory_budget = 0);

// Runs work(item, worker) for every item from 0 to items - 1 on threads
// threads (worker from 0 to threads - 1, the caller's own thread being
// worker 0), and returns when all are done.  An exception thrown by any
// item stops the handing out and is thrown again here, the first one
// caught; turns, if given, is abandoned then, so that no item waits on
// one that will not come.
void run_items(unsigned threads, size_t items, const std::function<void(size_t item, unsigned worker)>& work,
               Turns* turns = nullptr);
