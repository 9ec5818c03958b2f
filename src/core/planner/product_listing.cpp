#include "core/planner/product_listing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/planner/fft_bins.h"
#include "core/planner/shared_work.h"
#include "core/planner/whole_bin_products.h"
#include "core/planner/whole_bins.h"

// How the rows come in order without being held all at once.
//
// The rows are counted in steps that follow the order of their
// magnitudes.  Unfolded, a step is a bin: the bin rule is monotone in the
// magnitude, so the bins follow it, and the census has counted each bin
// already.  Folded, bins do not follow it, and the steps are 1024 an
// octave of the magnitude, counted as the census walks; so are the rows of
// some orders only (--order, --max-order), whose counts a bin does not
// tell.  From the counts the spectrum is cut into bands, runs of steps
// each holding as many rows as a piece of memory takes.  Each band is
// walked on its own, its parts on every thread: the walk skips what
// cannot reach the band (components.h, whole_bin_products.h), and the
// band's rows are kept, each in the slots of its group of steps, sorted
// there by magnitude and then by their place in the walk, handed over and
// dropped; the next band starts where the last one ended.  A row's place
// in its band's walk stands for its place in the census's order: every
// walk visits in that order, and rows of one magnitude lie in one step, so
// a band never parts them.
//
// Where the counts may be wrong (folded products counted in whole bins,
// which a step takes at their whole bin rather than at their exact
// value), or one step holds more rows than a piece, the band's piece
// keeps the lowest rows it can hold, halving when it fills, and the band
// is walked again from the last row handed over: the memory stays bounded
// whatever the counts say.
//
// A row held in a piece takes 48 bytes (Entry below): the 3 million rows
// of 50 tones to order 5 at 1048576 points fit one piece of 144 MB beside
// the census's 15 MB, and are walked once.

namespace {

__extension__ typedef unsigned __int128 Key;

// The most the census and the pieces of a listing take together: with
// what a report formats at once (products_report.cpp, 16 MiB) and the
// program's own, a listing of any length stays under 256 MiB, unless the
// census alone takes more (24 bytes a bin, 200 MB at 2^24 points; the
// counts of whole bins, up to whole_bins_memory_max), when a piece holds
// piece_entries_min rows.
constexpr double listing_memory_max = 160.0 * 1024 * 1024;

// The fewest rows a piece holds, whatever the census takes.
constexpr size_t piece_entries_min = size_t{1} << 16;

// The key of a row: the magnitude's exponent (15 bits) and significand (64
// bits), whose bits, for a number of sign 0 in the x87 format, order as
// the numbers do; then the row's place in its band's walk (49 bits, more
// rows than any census holds).  Every key is below all ones, which holds
// an exponent of infinities.
constexpr int place_bits = 49;

struct MagnitudeBits {
    uint64_t significand;
    uint16_t exponent;
};

MagnitudeBits bits_of(long double magnitude) {
    MagnitudeBits bits{};
    std::memcpy(&bits.significand, &magnitude, sizeof bits.significand);
    std::memcpy(&bits.exponent, reinterpret_cast<const char*>(&magnitude) + 8, sizeof bits.exponent);
    bits.exponent &= 0x7FFF;
    return bits;
}

Key key_of(long double magnitude, uint64_t place) {
    const MagnitudeBits bits = bits_of(magnitude);
    return static_cast<Key>(bits.exponent) << (64 + place_bits) | static_cast<Key>(bits.significand) << place_bits |
           place;
}

long double magnitude_of(Key key) {
    const uint64_t significand = static_cast<uint64_t>(key >> place_bits);
    const uint16_t exponent = static_cast<uint16_t>(key >> (64 + place_bits));
    long double magnitude = 0;
    std::memcpy(&magnitude, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<char*>(&magnitude) + 8, &exponent, sizeof exponent);
    return magnitude;
}

// A row in a piece: its key and its terms, in 32 bits each where they fit
// (a tone below 2^24, a multiplier of at most 127 either way), else in
// two 32-bit words each for up to 3 terms.  Every component fits one way:
// only the products of all tones have more than 3 terms, of multipliers
// of at most 7, and a set of 2^24 tones or more does not reach them
// (select_products declines it).
struct WideTerm {
    int32_t tone;
    int32_t multiplier;
};

struct Entry {
    Key key;
    uint8_t form;
    uint8_t term_count;
    uint8_t negative;  // the value's sign
    uint8_t wide;
    union {
        uint32_t narrow[terms_max];
        WideTerm wide[3];
    } terms;
};

static_assert(sizeof(Entry) == 48, "a held row takes 48 bytes");

constexpr size_t narrow_tones_max = size_t{1} << 24;

Entry entry_of(Key key, const PlanComponent& c) {
    Entry e{};
    e.key = key;
    e.form = static_cast<uint8_t>(c.form);
    e.term_count = static_cast<uint8_t>(c.term_count);
    e.negative = std::signbit(c.value) ? 1 : 0;
    bool narrow = true;
    for (const Term& term : c)
        if (term.tone < 0 || static_cast<size_t>(term.tone) >= narrow_tones_max || term.multiplier > 127 ||
            term.multiplier < -127)
            narrow = false;
    e.wide = narrow ? 0 : 1;
    for (int i = 0; i < c.term_count; ++i) {
        const Term& term = c.terms[static_cast<size_t>(i)];
        if (narrow)
            e.terms.narrow[i] = static_cast<uint32_t>(term.tone) |
                                static_cast<uint32_t>(static_cast<uint8_t>(static_cast<int8_t>(term.multiplier))) << 24;
        else if (i < 3)
            e.terms.wide[i] = {term.tone, term.multiplier};
    }
    return e;
}

PlanComponent component_of(const Entry& e, const Spectrum& spectrum) {
    PlanComponent c;
    c.form = static_cast<ComponentForm>(e.form);
    c.term_count = e.term_count;
    c.order = 0;
    for (int i = 0; i < c.term_count; ++i) {
        Term& term = c.terms[static_cast<size_t>(i)];
        if (e.wide == 0) {
            term.tone = static_cast<int32_t>(e.terms.narrow[i] & 0xFFFFFF);
            term.multiplier = static_cast<int8_t>(static_cast<uint8_t>(e.terms.narrow[i] >> 24));
        } else {
            term = {e.terms.wide[i].tone, e.terms.wide[i].multiplier};
        }
        c.order += static_cast<uint32_t>(std::abs(term.multiplier));
    }
    const long double magnitude = magnitude_of(e.key);
    c.value = e.negative != 0 ? -magnitude : magnitude;
    c.bin = spectrum.bin_of(c.value);
    return c;
}

// As an object, which the sorts inline.
struct ByKey {
    bool operator()(const Entry& a, const Entry& b) const { return a.key < b.key; }
};
constexpr ByKey by_key{};

// The rows held for a band: taken, not cleared, since every slot is
// written before it is read, and written first by the walk's threads,
// whose pages then come in at once.
class Piece {
public:
    Entry* data() const { return entries_.get(); }
    size_t size() const { return size_; }
    // Room for rows entries, size rows (the walk fills them).
    void hold(size_t rows) {
        if (rows > capacity_) {
            entries_.reset();
            entries_.reset(new Entry[rows]);
            capacity_ = rows;
        }
        size_ = rows;
    }
    void clear() { size_ = 0; }
    void push_back(const Entry& e) { entries_[size_++] = e; }
    void resize_down(size_t rows) { size_ = std::min(size_, rows); }
    void release() {
        entries_.reset();
        size_ = capacity_ = 0;
    }

private:
    std::unique_ptr<Entry[]> entries_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Folded, the steps are 1024 an octave over 48 octaves below the largest
// magnitude a component can have, all that lies below them in step 0:
// a step's magnitudes are those of its exponent and the first 10 bits of
// its significand.
constexpr int step_bits = 10;
constexpr int octaves = 48;
constexpr size_t magnitude_steps = static_cast<size_t>(octaves) << step_bits;

struct Steps {
    bool by_bin = true;
    long double width = 1;    // of a bin
    int lowest_exponent = 1;  // folded: biased, of the lowest octave
    size_t count = 0;

    size_t of(const PlanComponent& c) const {
        if (by_bin) return static_cast<size_t>(c.bin);
        return of_magnitude(std::fabs(c.value));
    }

    size_t of_magnitude(long double magnitude) const {
        const MagnitudeBits bits = bits_of(magnitude);
        if (bits.exponent < lowest_exponent) return 0;
        const int octave = bits.exponent - lowest_exponent;
        if (octave >= octaves) return magnitude_steps - 1;
        return static_cast<size_t>(octave) << step_bits |
               (bits.significand >> (63 - step_bits) & ((1u << step_bits) - 1));
    }

    // Every magnitude of the steps from first up to end, and a little
    // more: the walk's bounds.  A bin b holds the quotients |f| / width
    // from b - 1/2 to b + 1/2, each rounded twice, well within 2^-50.
    ValueBand band(size_t first, size_t end) const {
        if (by_bin) {
            const long double low = first == 0 ? 0 : (static_cast<long double>(first) - 0.5L) * width * (1 - 0x1p-50L);
            const long double high =
                end >= count ? HUGE_VALL : (static_cast<long double>(end) - 0.5L) * width * (1 + 0x1p-50L);
            return {low, high};
        }
        return {lowest_of(first), end >= count ? HUGE_VALL : lowest_of(end)};
    }

    // The least magnitude of a step of magnitudes (0 for step 0).
    long double lowest_of(size_t step) const {
        if (step == 0) return 0;
        const long double fraction = static_cast<long double>(step & ((1u << step_bits) - 1)) / (1u << step_bits);
        return std::ldexp(1.0L + fraction, lowest_exponent + static_cast<int>(step >> step_bits) - 16383);
    }
};

// A bound on the magnitude of every component: the largest tone times the
// largest multiple any component takes of it (the sum of a product's
// multipliers' sizes bounds it).
long double largest_magnitude(const PlanSettings& plan, const std::vector<long double>& tones) {
    long double largest_tone = 0;
    for (long double tone : tones)
        if (std::isfinite(tone)) largest_tone = std::max(largest_tone, std::fabs(tone));
    const HarmonicSeries series = harmonic_series(plan.run);
    uint32_t multiple = 1;
    if (series.holds(series.first)) multiple = std::max(multiple, series.order);
    if (plan.run.im_order >= 2) multiple = std::max<uint32_t>(multiple, plan.run.im_order);
    if (plan.mixing == Mixing::pairs && plan.three_tone) multiple = std::max<uint32_t>(multiple, 3);
    const long double largest = largest_tone * multiple;
    return largest > 0 && std::isfinite(largest) ? largest : 1;
}

bool passes_order(const ProductFilter& filter, uint32_t order) {
    if (filter.order && order != *filter.order) return false;
    return !filter.max_order || order <= *filter.max_order;
}

struct ToneBin {
    int64_t bin;
    int index;
};

}  // namespace

struct ProductSelection::State {
    PlanSettings plan;
    std::vector<long double> tones;
    ProductFilter filter;
    Spectrum spectrum;
    ComponentProblem problem = ComponentProblem::none;
    bool whole_bins = false;
    int64_t matching = 0;
    int64_t rows = 0;
    ProductSummary summary;
    Census census;
    int64_t low = 1, high = 0;           // the bins the filter keeps
    std::unique_ptr<WantedBins> wanted;  // the same, for the walk of whole bins
    std::vector<ToneBin> tone_bins;      // by bin
    // The parts of the walk of the products of all tones, visited one by
    // one; none when counted in whole bins, or for pairs, or when more
    // parts than a row's place can tell (2^17).
    std::vector<ProductPart> product_parts;
    Steps steps;
    // The rows of each step, counted on the census's walk; empty when the
    // census's own counts of the bins are the steps' (step_rows).
    std::vector<int64_t> histogram;
    bool counts_exact = true;  // whether a step holds as many rows as counted
    size_t piece_entries = piece_entries_min;
    unsigned threads = 1;  // for the walks of the bands
    // The piece of the last band walked, kept when it held every row.
    mutable Piece held;
    mutable bool held_all = false;

    State(const PlanSettings& settings, const std::vector<long double>& set, const ProductFilter& wanted_rows)
        : plan(settings), tones(set), filter(wanted_rows), spectrum(settings) {}

    int64_t step_rows(size_t step) const {
        if (!histogram.empty()) return histogram[step];
        if (static_cast<int64_t>(step) < low || static_cast<int64_t>(step) > high) return 0;
        const BinCount& bin = census.bins[step];
        return bin.harmonics + bin.products;
    }
};

namespace {

using State = ProductSelection::State;

// The lowest rows of a band's walk above the last one handed over, in at
// most capacity entries: when they fill, the lowest half stays and only
// rows below it are taken from then on.
class Lowest {
public:
    Lowest(Piece& held, size_t capacity, bool resumed, Key resume)
        : held_(held), capacity_(capacity), resumed_(resumed), resume_(resume) {
        held_.hold(capacity_);
        held_.clear();
    }

    void offer(const PlanComponent& c, long double, Key key, size_t) {
        if ((resumed_ && key <= resume_) || key >= threshold_) return;
        if (held_.size() == capacity_) {
            halve();
            if (key >= threshold_) return;
        }
        held_.push_back(entry_of(key, c));
    }

    void finish() { std::sort(held_.data(), held_.data() + held_.size(), by_key); }

    // Whether rows of the band were left out.
    bool cut() const { return cut_; }

private:
    Piece& held_;
    size_t capacity_;
    bool resumed_;
    Key resume_;
    Key threshold_ = ~Key{0};
    bool cut_ = false;

    void halve() {
        const size_t keep = capacity_ / 2;
        std::nth_element(held_.data(), held_.data() + keep, held_.data() + held_.size(), by_key);
        threshold_ = held_.data()[keep].key;
        held_.resize_down(keep);
        cut_ = true;
    }
};

// The parts of a band's walk, each walked on its own, in the census's
// order: part 0 the tones and harmonics (and, but for the products of all
// tones, everything), then the products of all tones, a part of their
// walk (components.h) or, counted in whole bins, an order each.
size_t walk_parts(const State& s) {
    if (s.whole_bins) return s.plan.run.im_order;  // 0, and each order from 2
    return 1 + s.product_parts.size();
}

// Offers every row of one part of the band's walk, the steps from
// first_step up to end_step, in the census's order.
template <typename Offer>
void walk_part(const State& s, size_t part, size_t first_step, size_t end_step, Offer&& take) {
    const ValueBand band = s.steps.band(first_step, end_step);
    const std::function<void(const PlanComponent&)> offer = [&](const PlanComponent& c) {
        if (c.bin < s.low || c.bin > s.high || !passes_order(s.filter, c.order)) return;
        const size_t step = s.steps.of(c);
        if (step >= first_step && step < end_step) take(c, std::fabs(c.value), step);
    };
    if (part > 0 && !s.whole_bins) {
        for_each_product_of_part(s.plan, s.tones, s.product_parts[part - 1], &band, offer);
        return;
    }
    if (part == 0) {
        PlanSettings without_products = s.plan;
        if (s.whole_bins || !s.product_parts.empty()) without_products.run.im_order = 0;
        for_each_component_in(without_products, s.tones, band, offer);
        return;
    }
    const uint32_t o = static_cast<uint32_t>(part) + 1;
    if (!passes_order(s.filter, o)) return;
    // A product lies within 2^-25 bins of its sum x (whole_bin_products.h),
    // so the band's products have sums from just below its low end to just
    // above its high end.
    const long double width = s.spectrum.bin_width();
    const int64_t low_sum = std::max<int64_t>(0, static_cast<int64_t>(std::floor(band.low / width)) - 1);
    const long double high = std::ceil(band.high / width) + 1;
    const int64_t high_sum = high < 0x1p62L ? static_cast<int64_t>(high) : INT64_MAX;
    s.census.whole_bin_counts->walk(
        o, s.tones, *s.wanted,
        [&](const PlanComponent& c) {
            offer(c);
            return true;
        },
        low_sum, high_sum);
}

// Offers every row of the band to collect, in the census's order, its
// place in the band's walk counted as it goes.
template <typename Collector>
void walk_band(const State& s, size_t first_step, size_t end_step, Collector& collect) {
    uint64_t place = 0;
    for (size_t part = 0; part < walk_parts(s); ++part)
        walk_part(s, part, first_step, end_step, [&](const PlanComponent& c, long double magnitude, size_t step) {
            collect.offer(c, magnitude, key_of(magnitude, place++), step);
        });
}

// Every row of a band whose steps' counts are known and fit its piece,
// put as it comes in the slots of its group of steps, a few thousand rows
// each, by the walk's parts on every thread at once, and the groups
// sorted at the end.  A row's place is its part and its place within the
// part (32 bits: a band holds fewer rows), which order as the walk does.
// Rows put in the slots of their own steps would each land at random in
// the piece, a cache miss and a page-table miss apiece, which took the
// most of the band's time; a few hundred groups are a few hundred
// streams of writes, which the cache holds.  False when a group held
// other than its count, which the census rules out.
constexpr size_t group_rows = 8192;

// Below this many rows a band is walked by one thread: threads started
// for fewer cost more than the walk of so few.
constexpr size_t shared_band_rows = size_t{1} << 16;

bool place_band(const State& s, size_t first_step, size_t end_step, size_t rows) {
    s.held.hold(rows);
    Entry* const slots = s.held.data();
    std::vector<uint32_t> group_of(end_step - first_step);
    std::vector<size_t> ends;  // where each group's rows end
    size_t at = 0, group_start = 0;
    for (size_t step = first_step; step < end_step; ++step) {
        if (at - group_start >= group_rows) {
            ends.push_back(at);
            group_start = at;
        }
        group_of[step - first_step] = static_cast<uint32_t>(ends.size());
        at += static_cast<size_t>(s.step_rows(step));
    }
    ends.push_back(at);
    std::vector<std::atomic<size_t>> next(ends.size());
    for (size_t g = 0; g < ends.size(); ++g) next[g].store(g == 0 ? 0 : ends[g - 1], std::memory_order_relaxed);
    std::atomic<bool> miscounted{false};
    const size_t parts = walk_parts(s);
    const size_t workers = rows < shared_band_rows ? 1 : std::min(thread_count(s.threads), parts);
    PartCounter counter(parts);
    share_work(workers, [&](size_t) {
        for (size_t part = 0; counter.next(part);) {
            uint64_t place = static_cast<uint64_t>(part) << 32;
            walk_part(s, part, first_step, end_step, [&](const PlanComponent& c, long double magnitude, size_t step) {
                const uint32_t group = group_of[step - first_step];
                const size_t slot = next[group].fetch_add(1, std::memory_order_relaxed);
                if (slot >= ends[group]) {
                    miscounted.store(true, std::memory_order_relaxed);
                    return;
                }
                slots[slot] = entry_of(key_of(magnitude, place++), c);
            });
        }
    });
    for (size_t g = 0; g < ends.size(); ++g)
        if (next[g].load(std::memory_order_relaxed) != ends[g]) miscounted.store(true, std::memory_order_relaxed);
    if (miscounted.load()) return false;
    PartCounter sorting(ends.size());
    share_work(workers, [&](size_t) {
        for (size_t g = 0; sorting.next(g);) std::sort(slots + (g == 0 ? 0 : ends[g - 1]), slots + ends[g], by_key);
    });
    return true;
}

// Rows of held entries: their nearest tone and their bin's sharing, worked
// out once a bin, since rows of one bin mostly come together.
class RowMaker {
public:
    explicit RowMaker(const State& s) : s_(s) {}

    ProductRow row(const Entry& e) {
        ProductRow row{component_of(e, s_.spectrum), -1, 0, 0};
        const int64_t bin = row.component.bin;
        if (bin != bin_) {
            bin_ = bin;
            find_nearest(bin);
            const BinCount& count = s_.census.bins[static_cast<size_t>(bin)];
            sharing_ = count.harmonics + count.products - 1;
        }
        row.nearest_tone = nearest_;
        row.distance = distance_;
        row.sharing = sharing_;
        return row;
    }

private:
    const State& s_;
    int64_t bin_ = -1;
    int nearest_ = -1;
    int64_t distance_ = 0;
    int64_t sharing_ = 0;

    // The nearest tone's bin, below or above; of two as near, the first tone.
    void find_nearest(int64_t bin) {
        const std::vector<ToneBin>& tones = s_.tone_bins;
        const auto above = std::lower_bound(tones.begin(), tones.end(), bin,
                                            [](const ToneBin& tone, int64_t b) { return tone.bin < b; });
        int64_t best = -1;
        nearest_ = -1;
        for (auto it : {above, above == tones.begin() ? tones.end() : above - 1}) {
            if (it == tones.end()) continue;
            const int64_t distance = std::llabs(it->bin - bin);
            if (best < 0 || distance < best || (distance == best && it->index < nearest_)) {
                best = distance;
                nearest_ = it->index;
            }
        }
        distance_ = best < 0 ? 0 : best;
    }
};

}  // namespace

ProductSelection::ProductSelection() = default;
ProductSelection::ProductSelection(ProductSelection&&) noexcept = default;
ProductSelection& ProductSelection::operator=(ProductSelection&&) noexcept = default;
ProductSelection::~ProductSelection() = default;

ComponentProblem ProductSelection::problem() const { return state_ ? state_->problem : ComponentProblem::none; }
bool ProductSelection::whole_bins() const { return state_ && state_->whole_bins; }
int64_t ProductSelection::matching() const { return state_ ? state_->matching : 0; }
int64_t ProductSelection::rows() const { return state_ ? state_->rows : 0; }

const ProductSummary& ProductSelection::summary() const {
    static const ProductSummary none;
    return state_ ? state_->summary : none;
}

const Census& ProductSelection::census() const {
    static const Census none;
    return state_ ? state_->census : none;
}

namespace {

// Walks the bands in order, handing each band's rows over sorted, a band
// at a time, until every row is or hand_over gives false.
void walk_rows(const State& s, const std::function<bool(const Entry*, const Entry*)>& hand_over) {
    if (s.held_all) {
        hand_over(s.held.data(), s.held.data() + s.rows);
        return;
    }
    int64_t handed = 0;
    size_t step = 0;
    bool first_band = true;
    const int64_t room = static_cast<int64_t>(s.piece_entries);
    while (handed < s.rows && step < s.steps.count) {
        // The band: the steps from here that a piece holds, but no more
        // than the rows still to come need.
        const int64_t wanted = s.rows - handed;
        size_t end = step;
        int64_t expected = 0;
        while (end < s.steps.count && (end == step || (expected < wanted && expected + s.step_rows(end) <= room)))
            expected += s.step_rows(end++);
        const auto give = [&](size_t count) {
            count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), s.rows - handed));
            handed += static_cast<int64_t>(count);
            return hand_over(s.held.data(), s.held.data() + count);
        };
        bool placed = false;
        bool stopped = false;
        if (s.counts_exact && expected <= room) {
            placed = place_band(s, step, end, static_cast<size_t>(expected));
            stopped = placed && !give(static_cast<size_t>(expected));
        }
        bool resumed = false;
        Key resume = 0;
        while (!placed && !stopped) {
            Lowest collect(s.held, s.piece_entries, resumed, resume);
            walk_band(s, step, end, collect);
            collect.finish();
            stopped = !give(s.held.size());
            if (stopped || !collect.cut() || handed == s.rows) break;
            // Cut short, so every row held was handed over: the band again,
            // from the last of them.
            first_band = false;
            resumed = true;
            resume = s.held.data()[s.held.size() - 1].key;
        }
        if (stopped) break;
        if (first_band && handed == s.rows && handed <= static_cast<int64_t>(s.held.size())) {
            s.held_all = true;
            return;
        }
        first_band = false;
        step = end;
    }
    s.held.release();
}

// The rows of entries, into rows.
void make_rows(RowMaker& maker, const Entry* first, const Entry* last, std::vector<ProductRow>& rows) {
    rows.clear();
    for (const Entry* e = first; e < last; ++e) rows.push_back(maker.row(*e));
}

}  // namespace

void ProductSelection::each_piece(const std::function<bool(const std::vector<ProductRow>&)>& take) const {
    if (!state_ || state_->problem != ComponentProblem::none || state_->rows == 0) return;
    const State& s = *state_;
    RowMaker maker(s);
    std::vector<ProductRow> piece;
    piece.reserve(piece_rows_max);
    walk_rows(s, [&](const Entry* first, const Entry* last) {
        for (const Entry* e = first; e < last; e += piece_rows_max) {
            make_rows(maker, e, std::min(last, e + piece_rows_max), piece);
            if (!take(piece)) return false;
        }
        return true;
    });
}

void ProductSelection::each_piece_shared(unsigned threads, size_t slots,
                                         const std::function<void(const std::vector<ProductRow>&, size_t)>& work,
                                         const std::function<bool(size_t)>& done) const {
    if (!state_ || state_->problem != ComponentProblem::none || state_->rows == 0) return;
    const State& s = *state_;
    const size_t workers = std::max<size_t>(1, std::min(thread_count(threads), slots));
    walk_rows(s, [&](const Entry* first, const Entry* last) {
        const size_t pieces = (static_cast<size_t>(last - first) + piece_rows_max - 1) / piece_rows_max;
        // A window of pieces at a time, worked on the threads, then done in
        // order here.
        for (size_t window = 0; window < pieces; window += slots) {
            const size_t count = std::min(slots, pieces - window);
            PartCounter counter(count);
            share_work(std::min(workers, count), [&](size_t) {
                RowMaker maker(s);
                std::vector<ProductRow> rows;
                rows.reserve(piece_rows_max);
                for (size_t slot = 0; counter.next(slot);) {
                    const Entry* begin = first + (window + slot) * piece_rows_max;
                    make_rows(maker, begin, std::min(last, begin + piece_rows_max), rows);
                    work(rows, slot);
                }
            });
            for (size_t slot = 0; slot < count; ++slot)
                if (!done(slot)) return false;
        }
        return true;
    });
}

ProductSelection select_products(const PlanSettings& plan, const std::vector<long double>& tones,
                                 const ProductFilter& filter, const SelectionWay& way) {
    ProductSelection selection;
    selection.state_ = std::make_unique<State>(plan, tones, filter);
    State& s = *selection.state_;
    const Spectrum& spectrum = s.spectrum;
    // Four terms or more, each of a tone from 2^24 on, would not fit a held
    // row; such a set is past any census anyway.
    if (plan.mixing == Mixing::all && plan.run.im_order >= 4 && tones.size() >= narrow_tones_max) {
        s.problem = ComponentProblem::too_large;
        return selection;
    }
    for (size_t t = 0; t < tones.size(); ++t) {
        const int64_t bin = std::isfinite(tones[t]) ? spectrum.bin_of(tones[t]) : no_bin;
        if (bin != no_bin) s.tone_bins.push_back({bin, static_cast<int>(t)});
    }
    std::stable_sort(s.tone_bins.begin(), s.tone_bins.end(),
                     [](const ToneBin& a, const ToneBin& b) { return a.bin < b.bin; });

    // The bins the filter keeps.
    const long double width = spectrum.bin_width();
    s.low = 0;
    s.high = spectrum.last_bin();
    if (filter.from_hz) s.low = std::max<int64_t>(s.low, static_cast<int64_t>(std::ceil(*filter.from_hz / width)));
    if (filter.to_hz) s.high = std::min<int64_t>(s.high, static_cast<int64_t>(std::floor(*filter.to_hz / width)));
    if (filter.near_tone) {
        const size_t t = static_cast<size_t>(*filter.near_tone);
        const int64_t bin = t < tones.size() && std::isfinite(tones[t]) ? spectrum.bin_of(tones[t]) : no_bin;
        if (bin == no_bin) {
            s.low = 1;
            s.high = 0;
        } else {
            s.low = std::max<int64_t>(s.low, bin - static_cast<int64_t>(plan.guard));
            s.high = std::min<int64_t>(s.high, bin + static_cast<int64_t>(plan.guard));
        }
    }

    Steps& steps = s.steps;
    steps.by_bin = !plan.fold;
    steps.width = width;
    steps.count = steps.by_bin ? static_cast<size_t>(spectrum.bins()) : magnitude_steps;
    steps.lowest_exponent = std::max(1, bits_of(largest_magnitude(plan, tones)).exponent - octaves + 1);
    // The census's counts of the bins are the steps' when every order is
    // wanted; else the census's walk counts the steps.
    const bool all_orders = !filter.order && (!filter.max_order || *filter.max_order >= 65535);
    const bool walk_counts = !steps.by_bin || !all_orders;
    if (walk_counts) s.histogram.assign(steps.count, 0);
    s.wanted = std::make_unique<WantedBins>(spectrum.bins());
    for (int64_t b = s.low; b <= s.high; ++b) s.wanted->add(b);
    const bool whole_bins = counts_in_whole_bins(plan, tones, way.census);
    // The products counted in whole bins are counted below, from the
    // census's counts, and their walk stops at once.
    Census census = take_census(
        plan, tones, walk_counts ? s.wanted.get() : nullptr,
        [&](const PlanComponent& c) {
            if (c.form == ComponentForm::product && whole_bins) return false;
            if (passes_order(filter, c.order)) {
                ++s.matching;
                ++s.histogram[steps.of(c)];
            }
            return true;
        },
        way.census, way.threads);
    if (census.problem != ComponentProblem::none) {
        s.problem = census.problem;
        return selection;
    }
    s.whole_bins = census.whole_bins;
    if (!walk_counts) {
        for (int64_t b = s.low; b <= s.high; ++b)
            s.matching += census.bins[static_cast<size_t>(b)].harmonics + census.bins[static_cast<size_t>(b)].products;
    } else if (census.whole_bin_counts) {
        const WholeBinProducts& products = *census.whole_bin_counts;
        const WholeBins whole{spectrum.points, spectrum.fold};
        for (uint32_t o = 2; o <= plan.run.im_order; ++o) {
            if (!passes_order(filter, o)) continue;
            if (steps.by_bin) {
                for (int64_t b = s.low; b <= s.high; ++b) {
                    const int64_t n = products.count(o, b);
                    s.matching += n;
                    s.histogram[static_cast<size_t>(b)] += n;
                }
                continue;
            }
            // Folded, at the magnitude of the whole sum: a product lies a
            // hair from it, either side, so that a step's count may be off.
            s.counts_exact = false;
            for (int64_t x = 0; x <= products.largest_sum(o); ++x) {
                const int64_t n = products.at_sum(o, x);
                const int64_t bin = whole.bin_of(x);
                if (n == 0 || bin == no_bin || bin < s.low || bin > s.high) continue;
                s.matching += n;
                s.histogram[steps.of_magnitude(static_cast<long double>(x) * width)] += n;
            }
        }
    }
    if (!census.whole_bin_counts) s.wanted.reset();  // only the walk of whole bins asks for it
    if (!s.whole_bins) {
        s.product_parts = all_tones_parts(plan, tones.size());
        if (s.product_parts.size() >= (size_t{1} << (place_bits - 32))) s.product_parts.clear();
    }

    ProductSummary& summary = s.summary;
    for (const auto& [order, n] : census.harmonics_by_order) summary.by_order[order].harmonics += n;
    for (const auto& [order, n] : census.products_by_order) summary.by_order[order].products += n;
    for (const BinCount& bin : census.bins) {
        const int64_t total = bin.harmonics + bin.products;
        summary.components += total;
        if (total > 0) ++summary.bins_occupied;
        if (total > 1) {
            ++summary.collision_bins;
            summary.components_colliding += total;
        }
    }
    s.census = std::move(census);
    s.rows = std::min<int64_t>(s.matching, static_cast<int64_t>(std::min<size_t>(filter.max_rows, INT64_MAX)));

    // A piece takes what the census leaves, and no more than twice the
    // rows: a band then rarely needs a second walk.
    double census_bytes = static_cast<double>(s.census.bins.size() * sizeof(BinCount) +
                                              s.histogram.size() * sizeof(int64_t));
    if (s.whole_bins) {
        std::vector<int64_t> centres;
        for (long double tone : tones) centres.push_back(spectrum.centre_bin(tone));
        census_bytes += WholeBinProducts::memory_needed(centres, plan.run.im_order) +
                        static_cast<double>(spectrum.bins()) * (sizeof(uint32_t) + 1.0 / 8);
    }
    const double room = std::max(0.0, listing_memory_max - census_bytes) / sizeof(Entry);
    s.piece_entries = std::max(piece_entries_min,
                               std::min(static_cast<size_t>(room), static_cast<size_t>(2 * s.rows)));
    if (way.piece_rows != 0) s.piece_entries = std::max<size_t>(way.piece_rows, 2);
    s.threads = way.threads;
    return selection;
}

ProductListing list_products(const PlanSettings& plan, const std::vector<long double>& tones,
                             const ProductFilter& filter, const SelectionWay& way) {
    const ProductSelection selection = select_products(plan, tones, filter, way);
    ProductListing listing;
    listing.problem = selection.problem();
    if (listing.problem != ComponentProblem::none) return listing;
    listing.whole_bins = selection.whole_bins();
    listing.matching = selection.matching();
    const ProductSummary& summary = selection.summary();
    listing.by_order = summary.by_order;
    listing.components = summary.components;
    listing.bins_occupied = summary.bins_occupied;
    listing.collision_bins = summary.collision_bins;
    listing.components_colliding = summary.components_colliding;
    listing.rows.reserve(static_cast<size_t>(selection.rows()));
    selection.each_piece([&](const std::vector<ProductRow>& piece) {
        listing.rows.insert(listing.rows.end(), piece.begin(), piece.end());
        return true;
    });
    const std::vector<BinCount>& bins = selection.census().bins;
    for (size_t b = 0; b < bins.size(); ++b) {
        const int64_t total = bins[b].harmonics + bins[b].products;
        if (total > 0) listing.occupied.push_back({static_cast<int64_t>(b), bins[b].lowest_order, total});
    }
    return listing;
}
