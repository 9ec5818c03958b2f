// Threads that help a few callers with their pieces of work.
//
// Each caller (a thread with a number of its own, from 0 to callers - 1)
// hands a piece of work to run(): count tasks, which it takes in turn with
// whichever threads of the pool are free, until none is left; the call
// returns when every task has ended.  The pool's threads go where tasks
// are waiting, so that a caller with much work gets more of them; a
// caller that has no more work of its own can lend its thread to the
// others with help().
//
// Which thread runs a task, and how many there are, is left to chance; so
// a task's result must depend on its number alone (scratch storage aside:
// each thread has a number of its own, the callers' their caller numbers,
// the pool's own threads those after them), and whatever combines the
// tasks' results does so in the order of their numbers.  Work written
// that way gives the same bits for any number of threads.
//
// The pieces of work it is made for come every few microseconds to every
// few milliseconds, with a little work of the caller's alone between
// them.  So a thread that has finished watches a short while for the next
// before it sleeps, and a caller waits for the last of its tasks the same
// way: waking a sleeping thread takes longer than many of the tasks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

class TaskPool {
public:
    // callers: how many threads call run(), numbered from 0; helpers: the
    // pool's own threads (fewer when the system cannot start them, which
    // is no failure).
    TaskPool(unsigned callers, unsigned helpers);
    // Stops the helpers and waits for them; every caller must have left.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // The threads' numbers are below this: callers + helpers asked for.
    unsigned threads() const { return threads_count_; }

    // Runs task(i, thread) for every i from 0 to count - 1 and returns when
    // all have ended; thread is the number of the thread that runs it.
    // Tasks must not throw.  Only caller's own thread calls with caller's
    // number.
    template <typename Task>
    void run(unsigned caller, size_t count, Task&& task) {
        if (count == 0) return;
        if (count == 1 || all_helpers_ == 0) {
            for (size_t i = 0; i < count; ++i) task(i, caller);
            return;
        }
        using Plain = std::remove_reference_t<Task>;
        run_erased(
            caller, count,
            [](void* context, size_t i, unsigned thread) { (*static_cast<Plain*>(context))(i, thread); },
            const_cast<void*>(static_cast<const void*>(&task)));
    }

    // Lends caller's thread to the others' pieces of work until stop().
    void help(unsigned caller);
    // Ends every help(), the pool's own threads' too.
    void stop();

private:
    using Call = void (*)(void*, size_t, unsigned);

    // One caller's piece of work in hand.  call, context and count are set
    // by the caller before it opens the piece, and left alone until every
    // thread that joined it has left.
    struct alignas(64) Piece {
        Call call = nullptr;
        void* context = nullptr;
        size_t count = 0;
        std::atomic<size_t> next{0};  // the next task's number
        // Twice the piece's number, plus one while threads may join it.
        std::atomic<uint64_t> state{0};
        std::atomic<unsigned> active{0};  // threads in the piece, the caller aside
    };

    const unsigned callers_;
    const unsigned threads_count_;
    // Threads that may help: the pool's own, and the callers' once they
    // are done.
    unsigned all_helpers_;
    std::unique_ptr<Piece[]> pieces_;
    std::vector<std::thread> threads_;
    alignas(64) std::atomic<uint64_t> news_{0};  // counts the pieces opened
    std::atomic<unsigned> sleepers_{0};
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable wake_;

    void run_erased(unsigned caller, size_t count, Call call, void* context);
    static void take_tasks(Piece& piece, unsigned thread);
    // Joins an open piece with tasks left and works on it as thread; false
    // when there was none.
    bool join_one(unsigned thread, unsigned& start);
    // Waits for a piece opened after seen, or for stop(); false at the
    // stop.
    bool wait_for_news(uint64_t seen);
};
