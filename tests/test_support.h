// Helpers shared by the tests: capturing what a function prints, running
// the library with its trace as console text, and running the built binary.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/converter/bin_counts.h"
#include "core/converter/extended.h"
#include "core/converter/run_options.h"
#include "core/converter/settings.h"
#include "core/converter/trace.h"

// What a call printed on the command's standard output and standard error.
struct Captured {
    std::string out;
    std::string err;
};
Captured capture(const std::function<void()>& body);

// What a generator gave: its tables, and the console text of its sections
// and trace as the tonebins command prints them.
struct TracedRun {
    std::string trace;
    BinResult result;
};
using Generator = BinResult (*)(const Settings&, const std::vector<long double>&, TraceSink*,
                                const RunOptions&);
TracedRun traced_run(Generator generator, const Settings& settings,
                     const std::vector<long double>& frequencies, unsigned threads = 1);

// The way of counting in lanes that the tests take: the one TONEBINS_LANES
// names ("portable", "avx2", "avx512"), as the command reads it, or best
// when it is unset.
Lanes lanes_under_test();

// The run options of a test: threads, and the lanes under test.
RunOptions test_options(unsigned threads = 1);

// Whether the lanes under test run here, and if not, why not.  The test
// program checks it before any test: where the processor lacks the way
// that TONEBINS_LANES names, every test is skipped, saying so, and where
// the variable names no way, the run fails.
struct LanesCheck {
    bool known;  // unset, or the name of a way
    bool runs;   // and this processor runs it
    std::string message;
};
LanesCheck check_lanes_under_test();

// A fresh folder, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

struct RunResult {
    std::string out;
    std::string err;
    int status;  // the exit status, or 128 + signal
};

// Runs the built tonebins in folder with the words after the program name;
// argv0 is the invoking path it sees.  With as_nobody, a test running as
// root runs a copy of the program, placed in folder (which must be open to
// everyone), as the user nobody, to whom permissions apply.
RunResult run_tonebins(const std::string& folder, const std::vector<std::string>& words,
                       const std::string& argv0 = "tonebins", bool as_nobody = false);

// Runs the built tonebins-plan in folder with the words after its name,
// in a UTF-8 locale unless told another.
RunResult run_plan(const std::string& folder, const std::vector<std::string>& words,
                   const char* locale = "C.UTF-8");

// tonebins-plan started in folder with the words after its name, in a
// UTF-8 locale, and left to run while the test acts on it (sends it a
// signal, reads the FIFO it writes); its standard output goes to out when
// given ("/dev/full"), else to a file of its own.  SIGINT, SIGTERM and
// SIGHUP are at their default action in it, whatever they are in the test.
class PlanProcess {
public:
    PlanProcess(const std::string& folder, const std::vector<std::string>& words, const std::string& out = "");
    ~PlanProcess();  // waits for it, if wait has not
    PlanProcess(const PlanProcess&) = delete;
    PlanProcess& operator=(const PlanProcess&) = delete;
    int pid() const { return pid_; }
    // Waits for it to end: what it printed (standard output only when it
    // went to its own file) and its status, 128 + the signal that ended it.
    RunResult wait();

private:
    TempDir capture_;
    std::string out_path_;
    std::string err_path_;
    int pid_ = -1;
};

// The error line that fail writes for message.
std::string error_line(const std::string& message, const std::string& name = "tonebins");

// line, count times.
std::string repeat(int count, const std::string& line);

// Shows control characters of a text in a failure message.
std::string visible(const std::string& text);
