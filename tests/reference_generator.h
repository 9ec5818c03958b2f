// The generator evaluated as written: every component of every section is
// formed and handed to Accumulator::add_component, with its label.  Slow
// at high orders; the shipped generator must make exactly the same calls
// that count.
#pragma once

#include <vector>

#include "core/converter/bin_counts.h"
#include "core/converter/run_options.h"
#include "core/converter/settings.h"
#include "core/converter/trace.h"

// options are taken for the shape of generate_components and not used.
BinResult reference_generate_components(const Settings& settings,
                                        const std::vector<long double>& frequencies,
                                        TraceSink* trace = nullptr, const RunOptions& options = {});
