#include "binning/conversion.h"

#include "binning/bin_tables.h"
#include "binning/generator.h"
#include "binning/reader.h"
#include "binning/table_writer.h"
#include "binning/totals.h"
#include "cli/settings.h"
#include "platform/console.h"
#include "platform/general_format.h"

TextWriter output_file;

namespace {

std::string rate_text() { return format_general(settings.sample_rate, 0, 6) + " Hz"; }

}  // namespace

void convert() {
    take_line_buffer();
    take_bin_tables();
    // The header is copied as read, newline included; an empty input leaves
    // the zero-filled buffer, so nothing is written.
    read_line();
    write_text(output_file, line_buffer);
    clear_bins();
    print_out("\nUsing sample rate of " + rate_text());
    read_frequencies();
    generate_components();
    print_out("\n\nBin Totals:");
    print_out("\nSample rate = " + rate_text());
    write_bin_table();
    print_bin_totals();
}
