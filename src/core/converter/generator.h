// Forming and counting the components of a run: the library's entry point.
#pragma once

#include <vector>

#include "core/converter/bin_counts.h"
#include "core/converter/extended.h"
#include "core/converter/run_options.h"
#include "core/converter/settings.h"
#include "core/converter/trace.h"

// Forms, in this order, the fundamentals (when asked for), the odd
// harmonics or else the harmonics, and the IM products m*F1 + n*F2 and
// m*F1 - n*F2 of every pair of frequencies (F1 the earlier in the list),
// and counts each in its bin.  Any number of frequencies, of any value.
//
// The counts are exactly those of handing every component, in that order,
// to Accumulator::add_component; components that cannot land in the
// spectrum are skipped without being formed.  When trace is set it is told
// each section, and with settings.verbose each input frequency or pair and
// each counted component, in that order.
//
// A quiet run (settings.verbose off) counts the IM products of its pairs
// on up to options.threads threads (0: one a processor of the machine),
// its estimates in options.lanes: a thread takes the next pair as it
// finishes one, the pairs whose products reach down to the lowest bins
// first, and counts into a table of its own; the tables are summed at the
// end.  The counts are those of one thread, whatever the threads and
// lanes.  A thread that cannot be started leaves its share to the others.
// A traced run, and one too small to gain, stays on the calling thread.
//
// Reads nothing but its arguments, and, once in a process, which lanes the
// processor runs; keeps nothing of a run: runs in two threads at once, or
// interleaved through their trace sinks, never meet.  Every
// table is taken on the calling thread before any other starts; the
// threads that count allocate nothing.  Throws std::bad_alloc, on the
// calling thread, when memory cannot be had.
BinResult generate_components(const Settings& settings, const std::vector<long double>& frequencies,
                              TraceSink* trace = nullptr, const RunOptions& options = {});
