#include "cli/options.h"

#include <cstring>
#include <string>

#include "cli/errors.h"
#include "cli/program_name.h"
#include "cli/settings.h"
#include "platform/console.h"
#include "platform/number_scan.h"
#include "platform/process_end.h"

namespace {

constexpr const char* version = "0.80";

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

bool is_option_prefix(char c) { return c == '/' || c == '-'; }

bool is_option_word(const char* word) { return is_option_prefix(word[0]) && word[1] != '\0'; }

uint16_t integer_value(const char* value, int code) {
    uint16_t result = 0;
    if (!scan_integer(value, result)) fail(code);
    return result;
}

long double rate_value(const char* value) {
    long double rate = 0;
    if (!scan_extended(value, rate)) fail(rate_not_understood);
    // Also false for NaN, which compares unordered.
    if (!(rate > 0)) fail(rate_not_positive);
    return rate;
}

void apply_option(char letter, const char* value) {
    switch (letter) {
        case '?': case 'H': case 'h':
            fail(usage_error);
        case 'V': case 'v':
            settings.verbose = 1;
            return;
        case 'F': case 'f':
            settings.do_fundamentals = 1;
            return;
        case 'D': case 'd':
            settings.harmonic_order = integer_value(value, harmonic_order_missing);
            return;
        case 'O': case 'o':
            settings.odd_harmonic_order = integer_value(value, harmonic_order_missing);
            return;
        case 'I': case 'i':
            settings.im_order = integer_value(value, im_order_missing);
            return;
        case 'S': case 's': {
            const uint16_t start = integer_value(value, start_harmonic_missing);
            if (start < 2) fail(start_harmonic_missing);
            settings.start_harmonic = start;
            return;
        }
        case 'R': case 'r':
            settings.sample_rate = rate_value(value);
            return;
        default:
            print_out(std::string("\nInvalid option: ") + letter + "\n");
            fail(usage_error);
    }
}

}  // namespace

const char* next_option(int argument_count, char** arguments, const char* value_letters,
                        int& word_index, char& letter, int& word_status) {
    while (word_index < argument_count && !is_option_word(arguments[word_index])) ++word_index;
    if (word_index >= argument_count) return nullptr;

    const char* word = arguments[word_index++];
    word_status = 1;
    letter = word[1];
    const char* rest = word + 2;
    if (std::strchr(value_letters, letter) == nullptr || *rest != '\0') return rest;
    if (word_index == argument_count) return rest;
    if (is_option_prefix(arguments[word_index][0])) {
        word_status = 0;
        return rest;
    }
    word_status = 2;
    return arguments[word_index++];
}

// The words are compacted in one pass: the positional words that
// next_option passes over move down behind those already kept, and the
// option words are dropped.  This leaves the list that taking each option
// out in turn would leave, without moving the rest of the list once per
// option, which a command line of many thousand options would make slow.
int parse_options(int argument_count, char** arguments) {
    int examined = 1;  // the program name is never examined
    int kept = 1;
    char letter = 0;
    int word_status = 0;
    for (;;) {
        int word_index = examined;
        const char* value = next_option(argument_count, arguments, option_value_letters, word_index,
                                        letter, word_status);
        const int option_word =
            value == nullptr ? argument_count : word_index - (word_status == 2 ? 2 : 1);
        // Only words already examined are overwritten: kept <= examined.
        for (int i = examined; i < option_word; ++i) arguments[kept++] = arguments[i];
        if (value == nullptr) {
            arguments[kept] = nullptr;
            return kept;
        }
        apply_option(letter, value);
        examined = word_index;
    }
}

void print_usage() {
    for (const char* line : usage_lines) {
        std::string text = line;
        const size_t field = text.find("%s");
        if (field != std::string::npos)
            text.replace(field, 2, text.rfind("Usage", 0) == 0 ? program_name : version);
        print_out(text);
    }
    end_process(exit_status(usage_error));
}
