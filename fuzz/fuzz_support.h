// What both fuzz targets share: the run's end turned into an exception, so
// that an input that would end the process ends only itself.
#pragma once

#include <cstdio>

#include "platform/process_end.h"

struct InputEnded {
    int status;
};

[[noreturn]] inline void end_input(int status) { throw InputEnded{status}; }

// Statuses a run may end with: success, the error codes, usage.
inline bool is_known_status(int status) {
    return (status >= 0 && status <= 14) || status == 255;
}

// Where the targets send what a run prints.
inline FILE* null_output() {
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}
