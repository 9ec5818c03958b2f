// A run on several threads when memory runs out: generate_components
// either gives the tables of one thread or throws std::bad_alloc on the
// calling thread, and never ends the process.
//
// This program replaces the global operator new, to make allocations fail
// on purpose while a run is armed, so it is a test program of its own: the
// other tests keep the sanitizers' own operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "core/converter/generator.h"

namespace {

// While armed, the calling thread's allocations fail once it has made
// caller_allowance of them, and every other thread's fail when others_fail.
std::atomic<bool> armed{false};
std::thread::id caller;
std::atomic<long> caller_allowance{0};
bool others_fail = false;

bool must_fail() {
    if (!armed.load(std::memory_order_acquire)) return false;
    if (std::this_thread::get_id() != caller) return others_fail;
    return caller_allowance.fetch_sub(1, std::memory_order_relaxed) <= 0;
}

}  // namespace

// Every form that the releases below pair with, so that the sanitizers'
// own forms are never mixed with these.  Out of line, so that the compiler
// sees each allocation and release as a call of its own, never free on
// what operator new gave.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return must_fail() ? nullptr : std::malloc(size == 0 ? 1 : size);
}

[[gnu::noinline]] void* operator new(std::size_t size) {
    if (void* memory = operator new(size, std::nothrow)) return memory;
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
[[gnu::noinline]] void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

// 16 tones, all multiples of half a bin width, at IM order 600: a run
// large enough to be shared out, whose products keep landing on half-bin
// boundaries, so that the exact steps must settle many of them.
struct SharedRun {
    Settings settings;
    std::vector<long double> tones;
    SharedRun() {
        settings.im_order = 600;
        const long double half = 48000.0L / 16384 / 2;
        for (int i = 0; i < 16; ++i) tones.push_back(half * (1 + (i * 7919) % 16000));
    }
};

// What a run on four threads gave: its table, or nothing when it threw
// std::bad_alloc on the calling thread.
struct Outcome {
    bool threw = false;
    std::vector<int64_t> products;
};

Outcome run_armed(const SharedRun& run, long allowance, bool fail_others) {
    Outcome outcome;
    caller = std::this_thread::get_id();
    caller_allowance = allowance;
    others_fail = fail_others;
    armed = true;
    try {
        BinResult result = generate_components(run.settings, run.tones, nullptr, RunOptions{4});
        armed = false;
        outcome.products = std::move(result.im_counts);
    } catch (const std::bad_alloc&) {
        armed = false;
        outcome.threw = true;
    }
    return outcome;
}

std::vector<int64_t> one_thread(const SharedRun& run) {
    return generate_components(run.settings, run.tones).im_counts;
}

// The threads that count the pairs allocate nothing: with every one of
// their allocations failing, the run gives the tables of one thread.
TEST(WorkerMemory, CountingThreadsAllocateNothing) {
    const SharedRun run;
    const Outcome outcome = run_armed(run, 1000000, true);
    EXPECT_FALSE(outcome.threw);
    EXPECT_EQ(outcome.products, one_thread(run));
}

// Every allocation of the calling thread failing in turn, the first, the
// second and so on until a run needs no more: each run throws
// std::bad_alloc or gives the tables of one thread.
TEST(WorkerMemory, CallingThreadFailingInTurn) {
    const SharedRun run;
    const std::vector<int64_t> expected = one_thread(run);
    bool unhindered = false;
    for (long allowance = 0; allowance < 1000 && !unhindered; ++allowance) {
        const Outcome outcome = run_armed(run, allowance, false);
        // A run that left some of its allowance met no failure.
        unhindered = caller_allowance > 0;
        if (!outcome.threw) {
            EXPECT_EQ(outcome.products, expected)
                << "the calling thread allowed " << allowance << " allocations";
        }
    }
    EXPECT_TRUE(unhindered) << "every run met a failure, up to 1000 allocations";
}

}  // namespace
