// tonebins: which bins of a 16384-point spectrum receive the tones, their
// harmonics and their intermodulation products.
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "cli/conversion.h"
#include "cli/errors.h"
#include "cli/file_names.h"
#include "cli/options.h"
#include "cli/program_name.h"
#include "core/converter/run_options.h"
#include "platform/console.h"

namespace {

struct FileNames {
    std::string input;
    std::string output;
};

// count holds the program name too: FILE alone, or FILE and outFile with a
// third word ignored.
std::optional<FileNames> build_file_names(int count, char** arguments) {
    if (count < 2 || count > 4) return std::nullopt;
    FileNames names;
    make_file_name(names.input, arguments[1], input_extension, false);
    if (count == 2)
        make_file_name(names.output, arguments[1], output_extension, true);
    else
        make_file_name(names.output, arguments[2], output_extension, false);
    return names;
}

// TONEBINS_THREADS, a whole number from 1, or else 0: every processor the
// machine has, which the library looks up only for a run that can use
// them.  Anything else in it is passed over, as the program's output must
// not change with the environment.
unsigned thread_count() { return threads_named(std::getenv("TONEBINS_THREADS")); }

// TONEBINS_LANES: "portable", "avx2" or "avx512" forces that way of
// counting in lanes; unset, or anything else, the processor's best.  A way
// the processor lacks counts as the best it has: the output never depends
// on it.
Lanes lanes_choice() {
    const char* text = std::getenv("TONEBINS_LANES");
    return text != nullptr ? lanes_named(text).value_or(Lanes::best) : Lanes::best;
}

int run(int argc, char** argv) {
    const ParsedOptions options = parse_options(argc, argv);
    if (options.failure) return fail(*options.failure);
    const std::optional<FileNames> names = build_file_names(options.count, argv);
    if (!names) return fail({usage_error});
    const RunOptions run_options{thread_count(), lanes_choice()};
    if (const auto failure = convert(options.settings, names->input, names->output, run_options))
        return fail(*failure);
    return 0;
}

}  // namespace

// Returning from main writes out whatever output is still buffered.
int main(int argc, char** argv) {
    set_program_name(argc > 0 ? argv[0] : "");
    buffer_standard_output();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return fail({bin_table_allocation_failed});
    }
}
