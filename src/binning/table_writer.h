// The body of the .dad file.
#pragma once

// Writes one line per bin from 1 to 8191 that holds a component:
// "%17.9Lg,    %17.9g,    %17.9g" with the bin's centre frequency and its
// two counts, each line ending in CR LF.  Bin 0 is never written.
void write_bin_table();

