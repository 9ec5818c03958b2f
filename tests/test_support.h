// Helpers shared by the tests: ending the process without ending the test,
// capturing what a function prints, and running the built binary.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/extended.h"

// Thrown in place of ending the process while a test holds an EndCatcher.
struct ProcessEnd {
    int status;
};

struct EndCatcher {
    EndCatcher();
    ~EndCatcher();
};

// What a call printed on standard output and standard error, and the
// status it ended with (-1 when it returned).
struct Captured {
    std::string out;
    std::string err;
    int status;
};
Captured capture(const std::function<void()>& body);

// Settings at their defaults, both tables zero, the frequency table set.
void reset_run(std::initializer_list<long double> frequencies);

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

// The error line that fail writes for message.
std::string error_line(const std::string& message, const std::string& name = "tonebins");

// line, count times.
std::string repeat(int count, const std::string& line);

// Shows control characters of a text in a failure message.
std::string visible(const std::string& text);
