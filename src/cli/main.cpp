// tonebins: which bins of a 16384-point spectrum receive the tones, their
// harmonics and their intermodulation products.
#include <string>

#include "binning/conversion.h"
#include "binning/reader.h"
#include "cli/errors.h"
#include "cli/file_names.h"
#include "cli/options.h"
#include "cli/program_name.h"
#include "platform/console.h"
#include "platform/process_end.h"

namespace {

std::string input_name;
std::string output_name;

// n counts the program name too: FILE alone, or FILE and outFile with a
// third word ignored.
void build_file_names(int n, char** arguments) {
    if (n < 2 || n > 4) fail(usage_error);
    make_file_name(input_name, arguments[1], input_extension, false);
    if (n == 2)
        make_file_name(output_name, arguments[1], output_extension, true);
    else
        make_file_name(output_name, arguments[2], output_extension, false);
}

// The input is opened first, so a run that cannot read it leaves the output
// alone; and the output is never the input, which emptying it would destroy.
void open_files() {
    if (!open_reader(input_file, input_name)) fail(cannot_open_input);
    if (is_same_file(input_file, output_name)) fail(cannot_open_output);
    if (!open_writer(output_file, output_name)) fail(cannot_open_output);
}

void close_files() {
    close_reader(input_file);
    if (!close_writer(output_file)) fail(error_writing_output);
}

}  // namespace

int main(int argc, char** argv) {
    set_program_name(argc > 0 ? argv[0] : "");
    buffer_standard_output();
    const int n = parse_options(argc, argv);
    build_file_names(n, argv);
    open_files();
    convert();
    close_files();
    end_process(0);
}
