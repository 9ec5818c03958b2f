// Ending the process.
#pragma once

// Ends the process with status, after writing out the buffered output of
// every open stream (the .dad file included).  Never returns.
[[noreturn]] void end_process(int status);

// Tests and fuzz targets run code that may end the process.  When set, the
// hook is called first with the status and must not return (it throws);
// the program itself never sets it.
using EndHook = void (*)(int status);
void set_end_hook(EndHook hook);
