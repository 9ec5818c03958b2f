#include "platform/signals.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP};

// A slot is free, being filled, or holding a name the handler may unlink.
enum SlotState : int { slot_free, slot_filling, slot_held };

struct Slot {
    std::atomic<int> state{slot_free};
    char name[PATH_MAX];
};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' states");

Slot slots[temporary_names_max];

extern "C" void remove_and_end(int number) {
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == slot_held) unlink(slot.name);
    // The default action, taken as the handler returns: the signal is
    // blocked while its handler runs, so the raised one waits till then.
    std::signal(number, SIG_DFL);
    std::raise(number);
}

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : handled) sigaddset(&set, number);
    return set;
}

}  // namespace

void remove_temporaries_on_signals() {
    for (int number : handled) {
        struct sigaction now {};
        if (sigaction(number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_and_end;
        sigemptyset(&action.sa_mask);
        // The other two wait while one runs the handler, so that no two
        // runs of it unlink at once.
        for (int other : handled) sigaddset(&action.sa_mask, other);
        sigaction(number, &action, nullptr);
    }
}

namespace {

// The calling thread's mask before the outermost SignalsHeld, and how deep
// they nest.
thread_local sigset_t mask_before;
thread_local int holds = 0;

}  // namespace

SignalsHeld::SignalsHeld() {
    if (holds++ > 0) return;
    const sigset_t set = handled_set();
    pthread_sigmask(SIG_BLOCK, &set, &mask_before);
}

SignalsHeld::~SignalsHeld() {
    if (--holds == 0) pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
}

bool TemporaryName::hold(const std::string& name) {
    release();
    if (name.size() >= PATH_MAX) return false;
    for (int i = 0; i < temporary_names_max; ++i) {
        int expected = slot_free;
        if (!slots[i].state.compare_exchange_strong(expected, slot_filling, std::memory_order_acq_rel)) continue;
        std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
        slots[i].state.store(slot_held, std::memory_order_release);
        slot_ = i;
        return true;
    }
    return false;
}

void TemporaryName::release() {
    if (slot_ < 0) return;
    slots[slot_].state.store(slot_free, std::memory_order_release);
    slot_ = -1;
}
