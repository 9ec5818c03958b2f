#include "audio/task_pool.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The one order of sequentially consistent operations (the default of
// every atomic here) is what the joining rests on.  A thread joins a piece
// by counting itself in active, then reading the state again; the caller
// closes the piece, then reads active.  So either the caller sees the
// thread and waits for it, or the thread sees the piece closed and leaves
// without touching it.  A sleeper counts itself under the lock before it
// reads news_; the caller adds to news_ before it reads sleepers_, and
// notifies under the lock when there are any: no notice is missed.

namespace {

// How long a thread watches before it sleeps or yields: about what the
// optimiser's smaller pieces of work take.
constexpr std::chrono::microseconds watch_time{50};

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Calls done() until it holds, for watch_time at most; gives whether it
// held.
template <typename Done>
bool watch(Done done) {
    const auto end = std::chrono::steady_clock::now() + watch_time;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= end) return false;
    }
}

}  // namespace

TaskPool::TaskPool(unsigned callers, unsigned helpers)
    : callers_(std::max(callers, 1u)), threads_count_(callers_ + helpers), all_helpers_(0),
      pieces_(new Piece[callers_]) {
    threads_.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            const unsigned thread = callers_ + i;
            threads_.emplace_back([this, thread] { help(thread); });
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    all_helpers_ = static_cast<unsigned>(threads_.size()) + callers_ - 1;
}

TaskPool::~TaskPool() {
    stop();
    for (std::thread& thread : threads_) thread.join();
}

void TaskPool::stop() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_.store(true);
    }
    wake_.notify_all();
}

void TaskPool::run_erased(unsigned caller, size_t count, Call call, void* context) {
    Piece& piece = pieces_[caller];
    piece.call = call;
    piece.context = context;
    piece.count = count;
    piece.next.store(0);
    const uint64_t number = piece.state.load() / 2 + 1;
    // Opening the piece publishes the work: a thread joins only after it
    // has seen it open.
    piece.state.store(2 * number + 1);
    news_.fetch_add(1);
    if (sleepers_.load() != 0) {
        { const std::lock_guard<std::mutex> hold(lock_); }
        wake_.notify_all();
    }
    take_tasks(piece, caller);
    // Every task is taken; those of the threads that joined may still run.
    // Closed, the piece takes no one more, so it never waits for a thread
    // that the system has not run yet.
    piece.state.store(2 * number);
    if (!watch([&] { return piece.active.load() == 0; }))
        while (piece.active.load() != 0) std::this_thread::yield();
}

void TaskPool::take_tasks(Piece& piece, unsigned thread) {
    for (size_t i = piece.next.fetch_add(1); i < piece.count; i = piece.next.fetch_add(1))
        piece.call(piece.context, i, thread);
}

bool TaskPool::join_one(unsigned thread, unsigned& start) {
    for (unsigned n = 0; n < callers_; ++n) {
        const unsigned c = (start + n) % callers_;
        Piece& piece = pieces_[c];
        const uint64_t state = piece.state.load();
        if ((state & 1) == 0) continue;
        piece.active.fetch_add(1);
        bool worked = false;
        // count may be read once the piece is seen open, still, after
        // counting in.
        if (piece.state.load() == state && piece.next.load() < piece.count) {
            take_tasks(piece, thread);
            worked = true;
        }
        piece.active.fetch_sub(1);
        if (worked) {
            // The next look starts at the next caller, so that helpers
            // spread over the pieces.
            start = c + 1;
            return true;
        }
    }
    return false;
}

bool TaskPool::wait_for_news(uint64_t seen) {
    if (watch([&] { return news_.load() != seen || stopping_.load(); })) return !stopping_.load();
    std::unique_lock<std::mutex> hold(lock_);
    sleepers_.fetch_add(1);
    wake_.wait(hold, [&] { return news_.load() != seen || stopping_.load(); });
    sleepers_.fetch_sub(1);
    return !stopping_.load();
}

void TaskPool::help(unsigned thread) {
    unsigned start = 0;
    for (;;) {
        // Read before looking, so that a piece opened during the look is
        // news when it ends.
        const uint64_t seen = news_.load();
        if (join_one(thread, start)) continue;
        if (!wait_for_news(seen)) return;
    }
}
