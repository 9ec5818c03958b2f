#include "child_process.h"

#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double in_seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

}  // namespace

ChildRun run_child(const ChildProcess& process) {
    ChildRun run;
    if (process.words.empty()) return run;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (!process.folder.empty() && chdir(process.folder.c_str()) != 0) _exit(120);
        if (process.threads != nullptr)
            setenv("TONEBINS_THREADS", process.threads, 1);
        else
            unsetenv("TONEBINS_THREADS");
        if (freopen(process.output.c_str(), "w", stdout) == nullptr) _exit(121);
        if (!process.keep_errors && freopen("/dev/null", "w", stderr) == nullptr) _exit(121);
        std::vector<char*> argv;
        for (const std::string& word : process.words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(122);
    }
    struct rusage usage {};
    if (child < 0 || wait4(child, &run.status, 0, &usage) != child) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu_seconds = in_seconds(usage.ru_utime) + in_seconds(usage.ru_stime);
    run.peak_kb = usage.ru_maxrss;
    run.ran = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
    return run;
}

double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
