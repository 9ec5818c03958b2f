// The conversion run: one .daf file into one .dad file.
#pragma once

#include <optional>
#include <string>

#include "cli/errors.h"
#include "core/converter/run_options.h"
#include "core/converter/settings.h"

// Opens the input, then the output (never the input itself); copies the
// header, reads the frequencies, counts every component, writes the bin
// table after the header, prints the console text and the totals, and
// closes both files.  Gives the failure that stopped it, if any; the
// output then holds what had been written to it (nothing, or the header).
// options: how many threads a quiet run may count on (0 for every
// processor) and which lanes it counts in; neither changes the output.
std::optional<Failure> convert(const Settings& settings, const std::string& input_name,
                               const std::string& output_name, const RunOptions& options);
