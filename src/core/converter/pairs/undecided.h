// The products whose estimates cannot decide their bins, on their way from
// the loops that find them to the exact steps.
#pragma once

#include <cstdint>

// A product of a family, by its multiplier m and its order k.
struct Undecided {
    uint32_t m;
    uint32_t k;
};

// Takes undecided products in batches and places each by the exact steps
// (or, in the tests, keeps them).  The counting loops hand their batches
// over from a buffer of their own, so that they allocate nothing.
class UndecidedSink {
public:
    virtual void settle(const Undecided* products, int count) = 0;

protected:
    ~UndecidedSink() = default;
};

// A counting loop's undecided products, held back from the sink so that the
// loop makes no call while it runs: its values stay in registers.
struct HeldUndecided {
    static constexpr int capacity = 256;
    Undecided items[capacity];
    int count = 0;

    // Room for room more, or the loop should stop and hand them over.
    bool has_room(int room) const { return count <= capacity - room; }

    void add(uint32_t m, uint32_t k) { items[count++] = {m, k}; }

    [[gnu::noinline]] void hand_to(UndecidedSink& sink) {
        if (count != 0) sink.settle(items, count);
        count = 0;
    }
};
