#include "cli/options.h"

#include <cstring>
#include <string>

#include "core/converter/number_scan.h"
#include "platform/console.h"

namespace {

bool is_option_prefix(char c) { return c == '/' || c == '-'; }

bool is_option_word(const char* word) { return is_option_prefix(word[0]) && word[1] != '\0'; }

std::optional<Failure> read_integer(const char* value, ErrorCode code, uint16_t& field) {
    if (!scan_integer(value, field)) return Failure{code};
    return std::nullopt;
}

std::optional<Failure> read_rate(const char* value, long double& field) {
    long double rate = 0;
    if (!scan_extended(value, rate)) return Failure{rate_not_understood};
    // Also false for NaN, which compares unordered.
    if (!(rate > 0)) return Failure{rate_not_positive};
    field = rate;
    return std::nullopt;
}

std::optional<Failure> apply_option(char letter, const char* value, Settings& settings) {
    switch (letter) {
        case '?': case 'H': case 'h':
            return Failure{usage_error};
        case 'V': case 'v':
            settings.verbose = true;
            return std::nullopt;
        case 'F': case 'f':
            settings.do_fundamentals = true;
            return std::nullopt;
        case 'D': case 'd':
            return read_integer(value, harmonic_order_missing, settings.harmonic_order);
        case 'O': case 'o':
            return read_integer(value, harmonic_order_missing, settings.odd_harmonic_order);
        case 'I': case 'i':
            return read_integer(value, im_order_missing, settings.im_order);
        case 'S': case 's': {
            uint16_t start = 0;
            if (read_integer(value, start_harmonic_missing, start) || start < 2)
                return Failure{start_harmonic_missing};
            settings.start_harmonic = start;
            return std::nullopt;
        }
        case 'R': case 'r':
            return read_rate(value, settings.sample_rate);
        default:
            return Failure{usage_error, "", letter};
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
ParsedOptions parse_options(int argument_count, char** arguments) {
    ParsedOptions parsed;
    // Without even a program name there is nothing to examine or compact.
    if (argument_count < 1) return parsed;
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
            parsed.count = kept;
            return parsed;
        }
        parsed.failure = apply_option(letter, value, parsed.settings);
        if (parsed.failure) return parsed;
        examined = word_index;
    }
}
