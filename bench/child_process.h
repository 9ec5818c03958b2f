// One whole process of a bench, run and timed as a user would run it.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

struct ChildProcess {
    std::vector<std::string> words;  // the program (a path, or a name looked for on PATH) and its arguments
    std::string output = "/dev/null";  // its standard output
    bool keep_errors = true;           // false: its standard error thrown away too
    // TONEBINS_THREADS: set to this, or unset when null.
    const char* threads = nullptr;
    std::string folder;                // where it runs; empty: here
};

struct ChildRun {
    bool ran = false;      // it started and ended with status 0
    int status = 0;        // as waitpid gives it
    double seconds = 0;    // wall time, from the fork to the end of the wait
    double cpu_seconds = 0;  // user and system time
    long peak_kb = 0;      // its ru_maxrss
};

// Runs it and waits for it.  What this process still holds back in its
// streams is flushed first, or the child would write it again.
ChildRun run_child(const ChildProcess& process);

// The median of values, the mean of the middle two for an even count.
double median_of(std::vector<double> values);
