// Runs share nothing: two runs with different settings and tones give the
// same counts and the same trace whether each runs alone, one inside the
// other's trace, or both in two threads at once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/console_trace.h"
#include "core/converter/generator.h"

namespace {

// Every event, in a compact line; a hook may run while a component is told.
struct RecordingTrace : TraceSink {
    std::string text;
    std::function<void()> on_component;
    void section(Section s) override { text += "S" + std::to_string(static_cast<int>(s)) + "\n"; }
    void input_frequency(size_t index, long double f) override {
        text += "F" + std::to_string(index) + "=" + std::to_string(static_cast<double>(f)) + "\n";
    }
    void input_pair(size_t i, size_t j, long double a, long double b) override {
        text += "P" + std::to_string(i) + "," + std::to_string(j) + "=" +
                std::to_string(static_cast<double>(a)) + "," +
                std::to_string(static_cast<double>(b)) + "\n";
    }
    void component(const CountedComponent& c) override {
        text += label_text(c) + "@" + std::to_string(c.bin) + "=" +
                std::to_string(c.harmonic_count) + "+" + std::to_string(c.im_count) + "\n";
        if (on_component) {
            auto hook = std::move(on_component);
            on_component = nullptr;
            hook();
        }
    }
};

struct Job {
    Settings settings;
    std::vector<long double> frequencies;
};

struct Outcome {
    BinResult result;
    std::string trace;
    bool operator==(const Outcome& other) const {
        return result.harmonic_counts == other.result.harmonic_counts &&
               result.im_counts == other.result.im_counts && trace == other.trace;
    }
};

Outcome run_alone(const Job& job) {
    RecordingTrace trace;
    Outcome outcome;
    outcome.result = generate_components(job.settings, job.frequencies, &trace);
    outcome.trace = trace.text;
    return outcome;
}

// Two unlike runs: a verbose one at 44.1 kHz with odd harmonics and its
// fundamentals, and a quiet one at 48 kHz with high IM orders, whose
// windows and queue are used in full.
Job first_job() {
    Job job;
    job.settings.sample_rate = 44100;
    job.settings.do_fundamentals = true;
    job.settings.odd_harmonic_order = 9;
    job.settings.im_order = 7;
    job.settings.verbose = true;
    job.frequencies = {1000, 1234.5L, 5000, 7777};
    return job;
}

Job second_job() {
    Job job;
    job.settings.im_order = 400;
    for (int i = 0; i < 12; ++i) job.frequencies.push_back(300 + 1733.25L * i);
    return job;
}

TEST(Concurrency, InterleavedRunsEqualRunsAlone) {
    const Job a = first_job(), b = second_job();
    const Outcome alone_a = run_alone(a), alone_b = run_alone(b);

    // b runs to its end while a is in the middle of telling a component.
    RecordingTrace trace_a;
    Outcome inner;
    trace_a.on_component = [&] { inner = run_alone(b); };
    Outcome outer;
    outer.result = generate_components(a.settings, a.frequencies, &trace_a);
    outer.trace = trace_a.text;
    EXPECT_TRUE(outer == alone_a);
    EXPECT_TRUE(inner == alone_b);
}

TEST(Concurrency, RunsInTwoThreadsEqualRunsAlone) {
    const Job a = first_job(), b = second_job();
    const Outcome alone_a = run_alone(a), alone_b = run_alone(b);
    constexpr int rounds = 4;
    std::vector<Outcome> in_thread_a(rounds), in_thread_b(rounds);
    std::thread thread_a([&] {
        for (Outcome& outcome : in_thread_a) outcome = run_alone(a);
    });
    std::thread thread_b([&] {
        for (Outcome& outcome : in_thread_b) outcome = run_alone(b);
    });
    thread_a.join();
    thread_b.join();
    for (int i = 0; i < rounds; ++i) {
        EXPECT_TRUE(in_thread_a[static_cast<size_t>(i)] == alone_a) << "round " << i;
        EXPECT_TRUE(in_thread_b[static_cast<size_t>(i)] == alone_b) << "round " << i;
    }
}

}  // namespace
