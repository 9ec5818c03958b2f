#include "core/planner/shared_work.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

size_t thread_count(unsigned threads) {
    if (threads != 0) return threads;
    return std::max(1u, std::thread::hardware_concurrency());
}

void share_work(size_t workers, const std::function<void(size_t worker)>& work) {
    std::vector<std::thread> running;
    try {
        running.reserve(workers > 0 ? workers - 1 : 0);
    } catch (const std::bad_alloc&) {
    }
    for (size_t w = 1; w < workers; ++w) {
        try {
            running.emplace_back(work, w);
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    work(0);
    for (std::thread& thread : running) thread.join();
}
