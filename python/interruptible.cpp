/*
 * Runs work on a second thread while the calling thread alternates between a timed wait without
 * the GIL and a signal check with it. The two share stopping, which asks the work to end, and
 * done, which tells the caller it has. Exceptions cross back through failure.
 */
#include "interruptible.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

void run_interruptibly(const std::function<void(const StopCheck& stop)>& work) {
    std::atomic<bool> stopping{false};
    const StopCheck stop = [&stopping] { return stopping.load(std::memory_order_relaxed); };
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker;
    {
        py::gil_scoped_release unlocked;
        worker = std::thread([&] {
            try {
                work(stop);
            } catch (...) {
                // An exception leaving a thread's function would terminate the process, so it is
                // kept for the caller.
                failure = std::current_exception();
            }
            // Setting done under the lock keeps the waiter from missing the change between its
            // test and its sleep.
            const std::lock_guard<std::mutex> hold(lock);
            done = true;
            ended.notify_one();
        });
    }
    bool interrupted = false;
    for (;;) {
        bool finished = false;
        {
            py::gil_scoped_release unlocked;
            std::unique_lock<std::mutex> hold(lock);
            finished = ended.wait_for(hold, std::chrono::milliseconds(signal_poll_ms), [&] { return done; });
        }
        if (finished) break;
        // The handler's exception stays set while the work winds down.
        if (!interrupted && PyErr_CheckSignals() != 0) {
            interrupted = true;
            stopping = true;
        }
    }
    {
        // The worker refers to this function's locals, so it must be joined before any exit.
        py::gil_scoped_release unlocked;
        worker.join();
    }
    // An interruption wins over a failure of the work.
    if (interrupted) throw py::error_already_set();
    if (failure) std::rethrow_exception(failure);
}
