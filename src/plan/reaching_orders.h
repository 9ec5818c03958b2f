// The line of a search report that says, for a set on odd bins, which
// orders of component can reach its tones at all.
#pragma once

#include <string>

#include "core/planner/tone_search.h"

// "odd bins: only components of odd order can reach a tone (orders 1, 3,
// 5); every even order lands between the tones\n" with a guard of 0, or
// with a guard "odd bins: with a guard of 1 bin, components of every order
// can reach a tone (orders 1 to 5)\n"; empty when the set is not on odd
// bins.  Runs of orders are shown by their ends: "1 to 5", "3, 5, ..., 99".
std::string reaching_orders_text(const SearchResult& result, bool odd_bins, uint32_t guard);
