// What a bin that cannot take the next tone says about why: the placed
// tones that take part, as the bits of their places in the order of
// placing.  The search jumps back to the latest of them.
#pragma once

#include <cstdint>

struct Block {
    bool fits;
    // Placed tones whose bins play a part: moving one of them might free
    // the bin; none when no other placement could help.  Any set of tones
    // that alone keep the bin from the tone will do, a larger one costing
    // only shorter jumps.
    uint64_t culprits;
};

inline uint64_t place_bit(int place) { return uint64_t{1} << place; }

// The places 0 to count - 1.
inline uint64_t first_places(int count) {
    return count >= 64 ? ~uint64_t{0} : place_bit(count) - 1;
}
