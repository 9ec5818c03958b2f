#include "platform/process_end.h"

#include <cstdlib>

namespace {

EndHook end_hook = nullptr;

}  // namespace

void end_process(int status) {
    if (end_hook != nullptr) end_hook(status);
    // exit flushes and closes every stdio stream, the .dad file among them.
    std::exit(status);
}

void set_end_hook(EndHook hook) { end_hook = hook; }
