// Word-parallel sets of whole numbers: a run of 64-bit words standing for
// the positions 64 * first ... 64 * (first + size) - 1 of the number line,
// negative positions included.  Positions outside the run hold no bit.
// These are the sums and the components of the search's all-tone mixing:
// placing a tone ORs shifted copies of one set into another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The word that holds a position, rounding towards minus infinity.
inline int64_t word_of(int64_t position) {
    return position >= 0 ? position / 64 : -((-position + 63) / 64);
}

class BitSpan {
public:
    // Makes the span cover the words holding low ... high, every bit
    // clear (no words when high < low).  Gives the bytes its storage grew
    // by: storage is kept for later covers and grows to exactly what is
    // asked.
    size_t cover(int64_t low, int64_t high);

    // Empties it, keeping its storage.
    void clear() {
        first_ = 0;
        size_ = 0;
    }

    size_t bytes() const { return words_.capacity() * sizeof(uint64_t); }

    // The bytes that covering low ... high would add.
    size_t growth(int64_t low, int64_t high) const;

    bool test(int64_t position) const {
        const int64_t w = word_of(position);
        return (word(w) >> (position - w * 64) & 1) != 0;
    }
    // position must lie inside the span.
    void set(int64_t position) {
        const int64_t w = word_of(position);
        words_[static_cast<size_t>(w - first_)] |= uint64_t{1} << (position - w * 64);
    }

    // Whether any bit at low ... high is set; how many are.
    bool any(int64_t low, int64_t high) const;
    int64_t count(int64_t low, int64_t high) const;

    // this[p] |= source[p], over the positions both cover.
    void or_from(const BitSpan& source);

    // this[p] |= source[p - shift] for every position p from low to high
    // that this span covers.
    void or_shifted(const BitSpan& source, int64_t shift, int64_t low, int64_t high);

    // The positions it covers.
    int64_t low() const { return first_ * 64; }
    int64_t high() const { return (first_ + size_) * 64 - 1; }

private:
    int64_t first_ = 0;  // the word of words_[0]
    int64_t size_ = 0;   // words in use
    std::vector<uint64_t> words_;

    // The word numbered index on the line, 0 outside the span.
    uint64_t word(int64_t index) const {
        const int64_t i = index - first_;
        return i >= 0 && i < size_ ? words_[static_cast<size_t>(i)] : 0;
    }
};
