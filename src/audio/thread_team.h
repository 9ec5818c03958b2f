// A team of threads that share out the tasks of one piece of work: the
// calling thread and its helpers take the tasks' numbers in turn until
// none is left, and the call returns when every task has ended.
//
// Which thread runs a task, and how many there are, is left to chance; so
// a task's result must depend on its number alone (scratch storage of the
// member that runs it aside), and whatever combines the tasks' results
// does so in the order of their numbers.  Work written that way gives the
// same bits for any team size.
//
// The pieces of work it is made for come every few microseconds to every
// few milliseconds, with a little work of the caller's alone between
// them.  So a helper that has finished waits for the next piece by
// watching for it a short while before it sleeps, and the caller waits for
// the last task the same way: waking a sleeping thread takes longer than
// many of the tasks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

class ThreadTeam {
public:
    // A team of the caller and up to helpers threads more; a thread that
    // the system cannot start is no failure, the team is only smaller.
    explicit ThreadTeam(unsigned helpers);
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    // The members, the caller included: member numbers run from 0 (the
    // caller) to size() - 1.
    unsigned size() const { return static_cast<unsigned>(helpers_.size()) + 1; }

    // Runs task(i, member) for every i from 0 to count - 1 and returns when
    // all have ended; member is the number of the thread that runs it.
    // Tasks must not throw.  Called from the thread that made the team.
    template <typename Task>
    void run(size_t count, Task&& task) {
        if (count == 0) return;
        if (helpers_.empty() || count == 1) {
            for (size_t i = 0; i < count; ++i) task(i, 0u);
            return;
        }
        using Plain = std::remove_reference_t<Task>;
        run_erased(
            count,
            [](void* context, size_t i, unsigned member) { (*static_cast<Plain*>(context))(i, member); },
            const_cast<void*>(static_cast<const void*>(&task)));
    }

private:
    using Call = void (*)(void*, size_t, unsigned);

    std::vector<std::thread> helpers_;
    // The piece of work in hand: set by the caller before it opens a round,
    // left alone until every helper that joined the round has left it.
    Call call_ = nullptr;
    void* context_ = nullptr;
    size_t count_ = 0;
    alignas(64) std::atomic<size_t> next_{0};  // the next task's number
    // Twice the round's number, plus one while helpers may join it.
    alignas(64) std::atomic<uint64_t> state_{0};
    std::atomic<unsigned> active_{0};  // helpers in the round
    std::atomic<unsigned> sleepers_{0};
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable wake_;

    void run_erased(size_t count, Call call, void* context);
    void take_tasks(unsigned member);
    void help(unsigned member);
    // Waits for state_ to differ from seen, or for the team's end; false
    // at the end.
    bool wait_for_round(uint64_t seen);
};
