// What both fuzz targets share.
#pragma once

#include <cstdio>

// Where the targets send what a run prints.
inline FILE* null_output() {
    static FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}
