// Fuzzes the quick IM kernel against the exact steps: the input gives a
// pair of tones (any doubles, or multiples of half a bin width), an order
// and a rate, and the two ways must leave the same table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/converter/accumulator.h"
#include "core/converter/pairs/exact_pairs.h"
#include "core/converter/pairs/kernel.h"

namespace {

template <class T>
T take(const uint8_t*& data, size_t& size) {
    T value{};
    const size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const long double rates[] = {48000, 44100, 96000, 8000, 48000.1L, 1, 1e6L, 22050.5L};
    const uint8_t shape = take<uint8_t>(data, size);
    const long double width = rates[shape & 7] * 0x1p-14L;
    long double a, b;
    if (shape & 8) {
        // On or beside half-bin boundaries.
        a = width / 2 * static_cast<long double>(take<uint16_t>(data, size));
        b = width / 2 * static_cast<long double>(take<uint16_t>(data, size));
        if (shape & 16) a = -a;
    } else {
        a = take<double>(data, size);
        b = take<double>(data, size);
    }
    const uint32_t order = 2 + take<uint16_t>(data, size) % 400;
    std::vector<int64_t> quick(bin_count + scratch_slots, 0), exact(bin_count, 0);
    RunStatistics statistics;
    if (!count_pair_quickly(a, b, order, width, quick.data(), statistics)) return 0;
    Accumulator accumulator{width, nullptr, exact.data(), nullptr};
    ExactPairs(accumulator).count(a, b, order);
    quick.resize(bin_count);
    if (quick != exact) std::abort();
    return 0;
}
