// How the threads of a search share its tree: subtrees handed over on
// demand, from a thread that has work to one that has none.
//
// The tree is lopsided past guessing (a low tone's bin can shut out
// nearly everything below it, or nothing), so no fixed cut at a chosen
// depth shares it evenly: a queue of the roots at depth d either has too
// few roots to go round or leaves one thread with most of the work.  So
// the first thread starts on the whole tree, and a thread that runs out
// asks for more; the next busy thread to notice gives away the untried
// bins of the shallowest place it still has some at, the largest piece it
// holds, and keeps the bin it is on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A subtree: the tones of places 0 .. level - 1 on the bins given, and
// the place at level taking the bins of its walk from index first on.
struct SubtreeTask {
    std::vector<int64_t> bins;
    std::vector<uint32_t> indices;  // each bin's index in its place's walk
    uint32_t first = 0;
    // Set by the giver when it learns that the subtree holds no set the
    // bound wants (the thread on it then stops, and drops what it gave).
    std::shared_ptr<std::atomic<bool>> dropped;

    int level() const { return static_cast<int>(bins.size()); }
};

class SubtreePool {
public:
    // The first worker comes with the pool; it takes the whole tree.
    SubtreePool() = default;

    // Whether some thread waits for work: a relaxed read, for polling.
    bool wanted() const { return wanted_.load(std::memory_order_relaxed) > 0; }

    // Hands a subtree to a waiting thread; false, with nothing taken, when
    // none waits any more.
    bool give(SubtreeTask& task);

    // The next subtree for a thread that has finished its own; false when
    // there is none left: every thread waits and none is queued, or the
    // pool was closed.  While it waits, tick (if any) is called about every
    // 100 ms, without the pool's lock.
    bool take(SubtreeTask& task, const std::function<void()>& tick = nullptr);

    // No more work is handed out: every waiting thread returns.
    void close();

    // A worker more, about to take from the pool.
    void enlist();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<SubtreeTask> queue_;
    int workers_ = 1;
    int idle_ = 0;
    bool over_ = false;
    std::atomic<int> wanted_{0};  // threads waiting, less subtrees queued for them

    // Bumped, under the lock, whenever a waiting thread has something to
    // see: a subtree queued, or the pool closed.
    std::atomic<uint64_t> changes_{0};

    // Under the lock, after idle_ or queue_ changed.
    void count_wanted() {
        wanted_.store(idle_ - static_cast<int>(queue_.size()), std::memory_order_relaxed);
    }
    void changed() { changes_.fetch_add(1, std::memory_order_relaxed); }
};

// The threads that help the calling thread walk a tree: started the first
// time a walk calls them and kept for the walks after it, each watching,
// then sleeping, until called to the next (starting threads anew for each
// walk cost more than many a short walk itself).  The first of them
// starts the others, so that the caller waits for one start and not for
// all.  Each helper sleeps on a seat of its own, so that none waits for
// another to wake: on a busy machine a thread may wait a millisecond or
// more for a processor.
class HelperTeam {
public:
    // Helpers numbered 1 .. helpers; work(number, pool) is one's part in a
    // walk, which returns when the pool has nothing left for it.
    HelperTeam(unsigned helpers, std::function<void(unsigned, SubtreePool&)> work);
    // Lets the team go and joins it; no walk may be under way.
    ~HelperTeam();
    HelperTeam(const HelperTeam&) = delete;
    HelperTeam& operator=(const HelperTeam&) = delete;

    // Calls the team to the walk of pool, which must last until leave().
    void call(SubtreePool& pool);
    // Once the pool is over: waits for the helpers in the walk to leave it;
    // one that comes later stays out of it.
    void leave();

private:
    struct Seat {
        std::mutex mutex;
        std::condition_variable called;
    };

    const unsigned helpers_;
    const std::function<void(unsigned, SubtreePool&)> work_;
    std::vector<std::unique_ptr<Seat>> seats_;  // per helper, from 1
    std::thread first_;
    bool started_ = false;
    std::atomic<uint64_t> calls_{0};
    std::atomic<bool> quit_{false};
    std::mutex mutex_;  // joining_ and inside_
    std::condition_variable left_;
    SubtreePool* joining_ = nullptr;
    std::atomic<unsigned> inside_{0};

    void start();
    void help(unsigned number);
    void wake_all();
};
