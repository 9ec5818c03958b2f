// Long calls that Ctrl-C stops.  While the library works, with the GIL
// released, Python runs no signal handler: a KeyboardInterrupt would wait
// for the call to end.  So the work runs on a thread of its own and the
// calling thread watches: every few milliseconds it takes the GIL and lets
// Python run its handlers (PyErr_CheckSignals).  When one raises, the
// work's stop hook turns true; the library's long loops ask it between
// short steps and end at once, the call waits for the work to return and
// raises what the handler raised.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>

namespace py = pybind11;

// What a request's stop hook asks: true once the call is interrupted.
// Safe to ask from any thread, as often as a loop likes (an atomic load).
using StopCheck = std::function<bool()>;

// How often the calling thread lets Python's handlers run: well within the
// half second in which an interrupted call must end.
constexpr int signal_poll_ms = 20;

// Runs work(stop) on a new thread, the GIL released, and waits for it,
// watching for signals as above.  Raises the handler's exception once the
// work has returned (its result is then dropped), or rethrows what work
// threw.  work must not touch Python objects.  Called from a thread other
// than the main one, where Python runs no handlers, it waits as a plain
// call does.
void run_interruptibly(const std::function<void(const StopCheck& stop)>& work);
