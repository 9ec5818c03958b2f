// Writing a .dad file: the header line of the .daf, then one line for each
// occupied bin.  The bytes are those of text mode, every newline stored as
// CR LF.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/converter/bin_counts.h"

// The header as it goes into the .dad: as read, each newline as CR LF (a
// header without a newline stays without one).
std::string dad_header(std::string_view header);

// The body: one line per bin from 1 to 8191 that holds a component of
// either kind, "%17.9Lg,    %17.9g,    %17.9g" with the bin's centre
// frequency (bin * bin_width in extended precision) and its two counts,
// each line ending in CR LF.  Bin 0 is never written.
std::string dad_bin_table(const BinResult& result);

// The same body handed to write a piece at a time, each piece at most about
// piece_size bytes, so that a table of any size goes out through one small
// buffer.
constexpr size_t dad_piece_size = 1 << 15;
void write_dad_bin_table(const BinResult& result, const std::function<void(std::string_view)>& write);

// The whole file: dad_header, then dad_bin_table.
std::string dad_text(std::string_view header, const BinResult& result);
