#include "binning/bin_tables.h"

#include <cstdlib>
#include <cstring>

#include "cli/errors.h"

BinTables bin_tables;
long double bin_width = 0;

namespace {

int64_t* take_table() {
    void* table = std::calloc(bin_count, sizeof(int64_t));
    if (table == nullptr) fail(bin_table_allocation_failed);
    return static_cast<int64_t*>(table);
}

}  // namespace

void take_bin_tables() {
    bin_tables.harmonic_counts = take_table();
    bin_tables.im_counts = take_table();
}

void clear_bins() {
    std::memset(bin_tables.harmonic_counts, 0, bin_count * sizeof(int64_t));
    std::memset(bin_tables.im_counts, 0, bin_count * sizeof(int64_t));
}
