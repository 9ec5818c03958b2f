// Fuzzes the option parser and the number scanners on arbitrary command
// lines: the input is split at NUL bytes into words.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/options.h"
#include "core/converter/number_scan.h"
#include "fuzz_support.h"
#include "platform/console.h"

namespace {

void scan_word(const std::string& word) {
    uint16_t integer = 0;
    long double rate = 0;
    double frequency = 0;
    scan_integer(word.c_str(), integer);
    scan_extended(word.c_str(), rate);
    scan_double(word.c_str(), frequency);
}

// The words that taking each option out in turn leaves, as the list is
// specified: after each option every later word moves down.
std::vector<char*> words_left_one_by_one(std::vector<char*> arguments) {
    int count = static_cast<int>(arguments.size()) - 1;
    int word_index = 1;
    char letter = 0;
    int word_status = 0;
    while (next_option(count, arguments.data(), option_value_letters, word_index, letter,
                       word_status) != nullptr) {
        const int taken = word_status == 2 ? 2 : 1;
        arguments.erase(arguments.begin() + (word_index - taken), arguments.begin() + word_index);
        count -= taken;
        word_index -= taken;
    }
    return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    redirect_output(null_output());
    redirect_errors(null_output());
    std::vector<std::string> words = command_line("tonebins", data, size);
    for (const std::string& w : words) scan_word(w);

    std::vector<char*> arguments;
    for (std::string& w : words) arguments.push_back(w.data());
    arguments.push_back(nullptr);
    const std::vector<char*> original = arguments;
    const std::vector<char*> expected = words_left_one_by_one(arguments);
    const ParsedOptions parsed = parse_options(static_cast<int>(words.size()), arguments.data());
    if (parsed.failure) {
        // Every failure reports and gives a status of the table.
        const int status = fail(*parsed.failure);
        if (!(status >= 1 && status <= 13) && status != 255) std::abort();
        return 0;
    }
    // The program name stays first, the list stays terminated, and the
    // words left are those that taking the options out one by one leaves.
    const int count = parsed.count;
    if (count < 1 || arguments[0] != original[0] || arguments[static_cast<size_t>(count)] != nullptr) std::abort();
    const Settings& settings = parsed.settings;
    if (settings.start_harmonic < 2 || !(settings.sample_rate > 0)) std::abort();
    const std::vector<char*> left(arguments.begin(), arguments.begin() + count + 1);
    if (left != expected) std::abort();
    return 0;
}
