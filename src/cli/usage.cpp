#include "cli/usage.h"

#include <string>

#include "cli/program_name.h"
#include "core/converter/version.h"
#include "platform/console.h"

namespace {

// The usage text, one printed piece a line; "%s" in the second stands for
// the program name and in the fifth for the version.
const char* const usage_lines[] = {
    "\nThis utility converts .daf to .dad files\n",
    "Usage: %s [/option]... FILE [outFile] \n\n",
    "       If only FILE is given, just root of name is used.\n",
    "       (inFile is FILE.daf, outFile is FILE.dad.)\n",
    "       version %s     Valid options are:\n",
    "\n/R #   Sampling rate in Hz. (default = 48kHz).",
    "\n/V     Verbose - print info while calculating.",
    "\n/F     Do Fundamentals (default = no).",
    "\n/D #   Do Harmonics to this order (0=none) (default = 5).",
    "\n/O #   Do Odd Harmonics to this order (0=none) (default = 0).",
    "\n/I #   Do IM Products to this order (0=none) (default = 3).",
    "\n/S #   Set starting harmonic (default = 2, 3 for odds).",
    "\n/H     Help. Print this message.",
    "\n",
};

}  // namespace

void print_usage() {
    for (const char* line : usage_lines) {
        std::string text = line;
        const size_t field = text.find("%s");
        if (field != std::string::npos)
            text.replace(field, 2, text.rfind("Usage", 0) == 0 ? program_name : tonebins_version);
        print_out(text);
    }
}
