// Forming the components of a run.
#pragma once

// Sets bin_width from the sample rate, then forms, in this order, the
// fundamentals (when asked for), the odd harmonics or else the harmonics,
// and the IM products of every pair, and hands each to add_component.  Prints
// each section's heading and, in verbose mode, each input frequency or pair.
// The calls to add_component are exactly those of evaluating every
// component in order; components that cannot pass the range test are
// skipped without being formed.
void generate_components();
