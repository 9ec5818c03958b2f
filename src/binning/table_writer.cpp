#include "binning/table_writer.h"

#include <string>

#include "binning/bin_tables.h"
#include "binning/conversion.h"
#include "platform/console.h"
#include "platform/general_format.h"

namespace {

// A count goes through a double, as the "%17.9g" field takes it.
std::string count_field(int64_t count) {
    return format_general(static_cast<double>(count), 17, 9);
}

}  // namespace

void write_bin_table() {
    for (int n = 1; n < bin_count; ++n) {
        const int64_t h = bin_tables.harmonic_counts[n];
        const int64_t i = bin_tables.im_counts[n];
        if (h <= 0 && i <= 0) continue;
        write_text(output_file,
                   format_general(static_cast<long double>(n) * bin_width, 17, 9) + ",    " +
                       count_field(h) + ",    " + count_field(i) + "\n");
    }
}
