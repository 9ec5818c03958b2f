#include "core/converter/generator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/converter/accumulator.h"
#include "core/converter/bin_rule.h"
#include "core/converter/pairs/exact_pairs.h"
#include "core/converter/pairs/family.h"
#include "core/converter/pairs/kernel.h"
#include "core/converter/pairs/lanes.h"
#include "core/converter/product.h"

namespace {

// Below this many orders of pairs a run is over before threads would start.
constexpr double threaded_work_min = 65536;

struct Pair {
    long double a;
    long double b;
};

// Bytes that two threads' storage keeps apart: a cache line and the one
// the processor fetches beside it.  A line written by two threads goes
// back and forth between their cores on every write.
constexpr size_t apart_bytes = 128;

// What one thread counts the IM products of its pairs into: a table with
// the scratch slots that count_pair_quickly wants, of bin_count +
// scratch_slots entries.  Everything it needs is taken when it is made;
// counting allocates nothing.  Aligned so that its statistics share no
// line with another worker's.
class alignas(apart_bytes) PairWorker {
public:
    PairWorker(long double width, uint32_t order, const LaneWay* way, int64_t* table)
        : table_(table), accumulator_{width, nullptr, table, nullptr}, exact_(accumulator_),
          order_(order), way_(way) {}

    void add_counts_to(std::vector<int64_t>& counts) const {
        for (size_t bin = 0; bin < static_cast<size_t>(bin_count); ++bin) counts[bin] += table_[bin];
    }

    void count(const Pair& pair) {
        if (way_ != nullptr && count_pair_quickly(pair.a, pair.b, order_, accumulator_.bin_width,
                                                  accumulator_.im_counts, statistics_, *way_))
            return;
        ++statistics_.pairs_exact;
        exact_.count(pair.a, pair.b, order_);
    }

    const RunStatistics& statistics() const { return statistics_; }

private:
    int64_t* table_;
    Accumulator accumulator_;
    ExactPairs exact_;
    const uint32_t order_;
    const LaneWay* way_;  // nullptr: every pair by the exact steps
    RunStatistics statistics_;
};

// The threads of a run, joined however the run ends.  A thread that cannot
// be started is no failure: the pairs it would have taken go to the
// threads that did start, and the calling thread works through them too.
class Threads {
public:
    explicit Threads(size_t most) { running_.reserve(most); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    ~Threads() {
        for (std::thread& thread : running_) thread.join();
    }

    template <typename Work>
    void start(Work&& work) {
        try {
            running_.emplace_back(std::forward<Work>(work));
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }

private:
    std::vector<std::thread> running_;
};

// One run: its settings, its tables and its working storage.  Nothing of it
// outlives generate_components.
class Generator {
public:
    Generator(const Settings& settings, const std::vector<long double>& frequencies,
              TraceSink* trace, const RunOptions& options, BinResult& result)
        : settings_(settings),
          frequencies_(frequencies),
          trace_(trace),
          verbose_(settings.verbose && trace != nullptr),
          options_(options),
          result_(result),
          accumulator_{result.bin_width, result.harmonic_counts.data(), result.im_counts.data(),
                       verbose_ ? trace : nullptr} {}

    void run() {
        if (settings_.do_fundamentals) run_fundamentals();
        const HarmonicSeries harmonics = harmonic_series(settings_);
        if (harmonics.order != 0) run_harmonics(harmonics);
        if (settings_.im_order == 0) return;
        tell_section(Section::im_products);
        if (verbose_)
            run_traced_im_products(settings_.im_order);
        else
            run_quiet_im_products(settings_.im_order);
    }

private:
    const Settings& settings_;
    const std::vector<long double>& frequencies_;
    TraceSink* trace_;
    const bool verbose_;
    const RunOptions& options_;
    BinResult& result_;
    Accumulator accumulator_;

    void tell_section(Section section) {
        if (trace_ != nullptr) trace_->section(section);
    }

    void tell_input(size_t index) {
        if (verbose_) trace_->input_frequency(index, frequencies_[index]);
    }

    void run_fundamentals() {
        tell_section(Section::fundamentals);
        for (size_t i = 0; i < frequencies_.size(); ++i) {
            tell_input(i);
            accumulator_.add_component({1, 0, false}, frequencies_[i], harmonic_component);
        }
    }

    // Counters are 32-bit, so h + step never wraps, even past an order of
    // 65535.
    void run_harmonics(const HarmonicSeries& series) {
        tell_section(series.odd ? Section::odd_harmonics : Section::harmonics);
        for (size_t i = 0; i < frequencies_.size(); ++i) {
            tell_input(i);
            const long double frequency = frequencies_[i];
            for (uint32_t h = series.first; h <= series.order; h += series.step) {
                const double position =
                    bin_position(harmonic_product(h, frequency), accumulator_.bin_width);
                // |h * f| only grows with h and rounding is monotone, so once
                // one harmonic's position is past the last bin every later
                // one is.
                if (!(position < first_missing_position)) break;
                accumulator_.count_position(position, harmonic_component, {h, 0, false});
            }
        }
    }

    // Every pair in table order, each told before its products.
    void run_traced_im_products(uint32_t order) {
        ExactPairs exact(accumulator_);
        const size_t count = frequencies_.size();
        for (size_t i = 0; i < count; ++i) {
            for (size_t j = i + 1; j < count; ++j) {
                trace_->input_pair(i, j, frequencies_[i], frequencies_[j]);
                exact.count(frequencies_[i], frequencies_[j], order);
            }
            result_.statistics.pairs_exact += static_cast<int64_t>(count - i - 1);
        }
    }

    // The pairs whose products reach down to the lowest bins have the most
    // to count: they go first, so that no thread is left with a long one at
    // the end.
    std::vector<Pair> pairs_by_work() const {
        std::vector<Pair> pairs;
        const size_t count = frequencies_.size();
        for (size_t i = 0; i < count; ++i)
            for (size_t j = i + 1; j < count; ++j) pairs.push_back({frequencies_[i], frequencies_[j]});
        const auto spread = [](const Pair& p) {
            const long double s = std::fabs(p.a) + std::fabs(p.b);
            return std::isnan(s) ? std::numeric_limits<long double>::infinity() : s;
        };
        std::stable_sort(pairs.begin(), pairs.end(),
                         [&](const Pair& x, const Pair& y) { return spread(x) < spread(y); });
        return pairs;
    }

    void add_statistics(const RunStatistics& more) {
        result_.statistics.estimated += more.estimated;
        result_.statistics.settled_exactly += more.settled_exactly;
        result_.statistics.pairs_exact += more.pairs_exact;
    }

    void run_quiet_im_products(uint32_t order) {
        const size_t count = frequencies_.size();
        const double work = static_cast<double>(count) * static_cast<double>(count - 1) / 2.0 * order;
        // The machine's processors are looked up only for a run that can
        // use them: the lookup reads a file.
        const unsigned threads =
            work < threaded_work_min ? 1
            : options_.threads != 0  ? options_.threads
                                     : std::max(1u, std::thread::hardware_concurrency());
        const size_t workers = std::max<size_t>(1, std::min<size_t>(threads, count * (count - 1) / 2));
        // The processor is asked for its lanes only by a run that uses
        // them: below windows_from_order every pair takes the exact steps.
        const LaneWay* way = order >= windows_from_order ? &lane_way(options_.lanes) : nullptr;

        if (workers == 1) {
            // The result's own table, with room for the scratch slots, and
            // the pairs as they come.
            std::vector<int64_t>& counts = result_.im_counts;
            counts.resize(bin_count + scratch_slots, 0);
            PairWorker worker(accumulator_.bin_width, order, way, counts.data());
            for (size_t i = 0; i < count; ++i)
                for (size_t j = i + 1; j < count; ++j) worker.count({frequencies_[i], frequencies_[j]});
            counts.resize(bin_count);
            add_statistics(worker.statistics());
            return;
        }
        const std::vector<Pair> pairs = pairs_by_work();
        // Everything is taken here, before any thread starts, so that a
        // shortage of memory shows on the calling thread.  The tables lie
        // in one block, each starting on a boundary of apart_bytes with
        // apart_bytes to spare after its scratch slots: the scratch slots
        // take most of the writes, and tables allocated one by one put the
        // last of them in the line of the next table's lowest bins.
        constexpr size_t per_line = apart_bytes / sizeof(int64_t);
        constexpr size_t stride =
            (bin_count + scratch_slots + per_line - 1) / per_line * per_line + per_line;
        std::vector<int64_t> block(workers * stride + per_line, 0);
        const size_t misalignment =
            reinterpret_cast<uintptr_t>(block.data()) % apart_bytes / sizeof(int64_t);
        int64_t* const first_table = block.data() + (misalignment == 0 ? 0 : per_line - misalignment);
        std::vector<std::unique_ptr<PairWorker>> states;
        for (size_t t = 0; t < workers; ++t)
            states.push_back(std::make_unique<PairWorker>(accumulator_.bin_width, order, way,
                                                          first_table + t * stride));
        std::atomic<size_t> next{0};
        const auto work_through = [&](PairWorker& worker) {
            for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < pairs.size();
                 i = next.fetch_add(1, std::memory_order_relaxed))
                worker.count(pairs[i]);
        };
        {
            Threads running(workers - 1);
            for (size_t t = 1; t < workers; ++t) {
                PairWorker& worker = *states[t];
                running.start([&work_through, &worker] { work_through(worker); });
            }
            work_through(*states[0]);
        }
        for (const auto& state : states) {
            state->add_counts_to(result_.im_counts);
            add_statistics(state->statistics());
        }
    }
};

}  // namespace

BinResult generate_components(const Settings& settings, const std::vector<long double>& frequencies,
                              TraceSink* trace, const RunOptions& options) {
    BinResult result;
    result.bin_width = bin_width_of(settings);
    result.harmonic_counts.assign(bin_count, 0);
    // Room for the scratch slots of a quiet run on one thread.
    result.im_counts.reserve(bin_count + scratch_slots);
    result.im_counts.assign(bin_count, 0);
    Generator(settings, frequencies, trace, options, result).run();
    result.totals = count_totals(result.harmonic_counts.data(), result.im_counts.data());
    return result;
}
