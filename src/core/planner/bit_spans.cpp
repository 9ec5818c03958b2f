#include "core/planner/bit_spans.h"

#include <algorithm>

namespace {

// The bits of a word at offsets from ... to (each 0 to 63, from <= to).
uint64_t bits_between(int64_t from, int64_t to) {
    const uint64_t upper = to == 63 ? ~uint64_t{0} : (uint64_t{1} << (to + 1)) - 1;
    return upper & ~((uint64_t{1} << from) - 1);
}

int64_t offset_in_word(int64_t position) { return position - word_of(position) * 64; }

}  // namespace

size_t BitSpan::growth(int64_t low, int64_t high) const {
    const int64_t words = high < low ? 0 : word_of(high) - word_of(low) + 1;
    const size_t wanted = static_cast<size_t>(words);
    return wanted > words_.capacity() ? (wanted - words_.capacity()) * sizeof(uint64_t) : 0;
}

size_t BitSpan::cover(int64_t low, int64_t high) {
    const size_t grown = growth(low, high);
    if (high < low) {
        clear();
        return grown;
    }
    first_ = word_of(low);
    size_ = word_of(high) - first_ + 1;
    const size_t words = static_cast<size_t>(size_);
    if (words > words_.capacity()) {
        std::vector<uint64_t> larger;
        larger.reserve(words);
        words_.swap(larger);
    }
    words_.assign(words, 0);
    return grown;
}

bool BitSpan::any(int64_t low, int64_t high) const {
    low = std::max(low, this->low());
    high = std::min(high, this->high());
    if (high < low) return false;
    const int64_t first = word_of(low), last = word_of(high);
    if (first == last) return (word(first) & bits_between(offset_in_word(low), offset_in_word(high))) != 0;
    if ((word(first) & bits_between(offset_in_word(low), 63)) != 0) return true;
    for (int64_t w = first + 1; w < last; ++w)
        if (words_[static_cast<size_t>(w - first_)] != 0) return true;
    return (word(last) & bits_between(0, offset_in_word(high))) != 0;
}

int64_t BitSpan::count(int64_t low, int64_t high) const {
    low = std::max(low, this->low());
    high = std::min(high, this->high());
    if (high < low) return 0;
    const int64_t first = word_of(low), last = word_of(high);
    auto ones = [](uint64_t w) { return static_cast<int64_t>(__builtin_popcountll(w)); };
    if (first == last) return ones(word(first) & bits_between(offset_in_word(low), offset_in_word(high)));
    int64_t total = ones(word(first) & bits_between(offset_in_word(low), 63));
    for (int64_t w = first + 1; w < last; ++w) total += ones(words_[static_cast<size_t>(w - first_)]);
    return total + ones(word(last) & bits_between(0, offset_in_word(high)));
}

void BitSpan::or_from(const BitSpan& source) {
    const int64_t from = std::max(first_, source.first_);
    const int64_t to = std::min(first_ + size_, source.first_ + source.size_);
    for (int64_t w = from; w < to; ++w)
        words_[static_cast<size_t>(w - first_)] |= source.words_[static_cast<size_t>(w - source.first_)];
}

void BitSpan::or_shifted(const BitSpan& source, int64_t shift, int64_t low, int64_t high) {
    // Only where the shifted source has bits.
    low = std::max({low, this->low(), source.low() + shift});
    high = std::min({high, this->high(), source.high() + shift});
    if (high < low || source.size_ == 0) return;
    const int64_t first = word_of(low), last = word_of(high);
    // Destination word w takes source bits from position 64 w - shift on:
    // whole words q apart, r bits within.
    const int64_t q = word_of(shift);
    const int64_t r = shift - q * 64;
    auto shifted = [&](int64_t w) {
        if (r == 0) return source.word(w - q);
        return source.word(w - q) << r | source.word(w - q - 1) >> (64 - r);
    };
    // Indices into words_ and source.words_ of line word w: w - first_ and
    // w - q - source.first_.
    uint64_t* out = words_.data();
    const uint64_t* in = source.words_.data();
    const int64_t o = first_, s = q + source.first_;
    if (first == last) {
        out[first - o] |= shifted(first) & bits_between(offset_in_word(low), offset_in_word(high));
        return;
    }
    out[first - o] |= shifted(first) & bits_between(offset_in_word(low), 63);
    // The words between whose two source words both lie inside the
    // source: no tests.
    int64_t w = first + 1;
    const int64_t inner_from = std::max(w, s + 1);
    const int64_t inner_to = std::min(last, s + source.size_);
    for (; w < inner_from && w < last; ++w) out[w - o] |= shifted(w);
    if (r == 0) {
        for (; w < inner_to; ++w) out[w - o] |= in[w - s];
    } else {
        for (; w < inner_to; ++w) out[w - o] |= in[w - s] << r | in[w - s - 1] >> (64 - r);
    }
    for (; w < last; ++w) out[w - o] |= shifted(w);
    out[last - o] |= shifted(last) & bits_between(0, offset_in_word(high));
}
