// Forming the components of a run.
#pragma once

// Sets bin_width from the sample rate, then forms, in this order, the
// fundamentals (when asked for), the odd harmonics or else the harmonics,
// and the IM products of every pair, and hands each to add_component.  Prints
// each section's heading and, in verbose mode, each input frequency or pair.
// The counts and the trace are exactly those of handing every component,
// in that order, to add_component; but components that cannot pass the
// range test are skipped without being formed, and IM products are counted
// in batches, through the two steps of add_component.
void generate_components();
