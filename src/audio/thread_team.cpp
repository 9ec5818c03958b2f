#include "audio/thread_team.h"

#include <chrono>
#include <new>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// How long a thread watches before it sleeps or yields: about what a
// round of the optimiser's smaller pieces of work takes.
constexpr std::chrono::microseconds watch_time{50};

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Calls done() until it holds, watching for watch_time first; gives
// whether it held then.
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

ThreadTeam::ThreadTeam(unsigned helpers) {
    helpers_.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            const unsigned member = i + 1;
            helpers_.emplace_back([this, member] { help(member); });
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
}

ThreadTeam::~ThreadTeam() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void ThreadTeam::run_erased(size_t count, Call call, void* context) {
    call_ = call;
    context_ = context;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    const uint64_t round = state_.load(std::memory_order_relaxed) / 2 + 1;
    // Opening the round publishes the work: a helper joins only after it
    // has seen this.
    state_.store(2 * round + 1);
    if (sleepers_.load() != 0) {
        // A helper counted among the sleepers holds the lock until it
        // waits, so taking it here means the notice cannot be missed.
        { const std::lock_guard<std::mutex> hold(lock_); }
        wake_.notify_all();
    }
    take_tasks(0);
    // Every task is taken; those of the helpers that joined may still run.
    // Closed, the round takes no more helpers: a helper that joins from
    // here on finds it closed and leaves, and no round waits for a thread
    // the system has not run yet.  (Closing before reading active_, and a
    // helper's counting itself before reading state_, both in the one
    // order of sequentially consistent operations, mean that either the
    // caller sees the helper or the helper sees the round closed.)
    state_.store(2 * round);
    if (!watch([this] { return active_.load() == 0; }))
        while (active_.load() != 0) std::this_thread::yield();
}

void ThreadTeam::take_tasks(unsigned member) {
    for (size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
         i = next_.fetch_add(1, std::memory_order_relaxed))
        call_(context_, i, member);
}

bool ThreadTeam::wait_for_round(uint64_t seen) {
    if (watch([&] { return state_.load() != seen || stopping_.load(); })) return !stopping_.load();
    std::unique_lock<std::mutex> hold(lock_);
    sleepers_.fetch_add(1);
    wake_.wait(hold, [&] { return state_.load() != seen || stopping_.load(); });
    sleepers_.fetch_sub(1);
    return !stopping_.load();
}

void ThreadTeam::help(unsigned member) {
    uint64_t seen = 0;
    while (wait_for_round(seen)) {
        const uint64_t state = state_.load();
        seen = state;
        if ((state & 1) == 0) continue;  // closed already: wait for the next
        active_.fetch_add(1);
        if (state_.load() == state) take_tasks(member);
        active_.fetch_sub(1);
        // Next: the round closed, or a round after it.
    }
}
