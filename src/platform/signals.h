// Temporary files removed when SIGINT, SIGTERM or SIGHUP ends the process.
//
// A file being written is made under a temporary name beside its place
// and renamed only once complete (platform/files.h).  While it exists, its
// name sits in a fixed table; the handler unlinks every name in the table,
// then ends the process by the same signal with its default action, so
// that the parent sees the signal, as if no handler had been there.  The
// handler calls only unlink, signal and raise, which are
// async-signal-safe, and reads the table through lock-free atomics.
//
// SIGKILL cannot be caught: after it a temporary file stays, named as its
// output with six more characters, OUT.XXXXXX.  So does one beyond the
// table's slots, which only a program writing more than
// temporary_names_max files at once would reach; it is still removed on
// every ordinary failure.
#pragma once

#include <string>

constexpr int temporary_names_max = 32;

// Installs the handler for SIGINT, SIGTERM and SIGHUP, each but those the
// process was started ignoring (a run under nohup keeps ignoring SIGHUP).
// A program calls it once, in main, before it starts threads; a library
// (the Python module) never does, and its names in the table are then
// never read.
void remove_temporaries_on_signals();

// Holds off the three signals on the calling thread while it lives, so
// that a file is never made without its name in the table, nor the name
// taken out before the file is gone.  It may be nested.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// A name in the table, for as long as the file it names may exist.
class TemporaryName {
public:
    TemporaryName() = default;
    ~TemporaryName() { release(); }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    // Enters name; false, with nothing entered, when every slot is taken
    // or name is longer than a slot, which holds a path of PATH_MAX bytes.
    bool hold(const std::string& name);
    void release();

private:
    int slot_ = -1;
};
