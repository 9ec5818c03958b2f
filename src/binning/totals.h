// The totals lines on the console.
#pragma once

// Prints the three totals lines over bins 1 to 8191: bins and components of
// each kind, then their sums.  A bin that holds both kinds counts once in
// each of the first two lines and twice in the third.
void print_bin_totals();
