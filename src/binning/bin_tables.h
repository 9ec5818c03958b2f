// The bin tables of a 16384-point spectrum, and the width of one bin.
#pragma once

#include <cstdint>

#include "platform/extended.h"

// Bins 0 to 8191; bin b is centred on b * bin_width.  Bin 8192 would be the
// Nyquist frequency, the first past the end.
constexpr int bin_count = 8192;

enum ComponentKind { harmonic_component = 1, im_component = 2 };

// Counts are 64-bit: even 50 frequencies at the highest orders cannot wrap
// one, so an occupied bin always shows as occupied.
struct BinTables {
    int64_t* harmonic_counts = nullptr;  // fundamentals and harmonics
    int64_t* im_counts = nullptr;        // IM products
};

extern BinTables bin_tables;

// sample_rate / 16384, in Hz; set by generate_components before any
// component is added.
extern long double bin_width;

// Takes both tables, zero-filled, from the heap; fails with code 7 when the
// heap cannot supply one.
void take_bin_tables();

// Sets entries 0 to 8191 of both tables to 0.
void clear_bins();
