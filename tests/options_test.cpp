#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/options.h"
#include "cli/program_name.h"
#include "core/converter/general_format.h"
#include "test_support.h"

namespace {

// The settings in one line, so that a table can state them.
std::string settings_text(const Settings& settings) {
    return "R" + format_general(settings.sample_rate, 0, 10) + " F" +
           std::to_string(settings.do_fundamentals) + " D" +
           std::to_string(settings.harmonic_order) + " O" +
           std::to_string(settings.odd_harmonic_order) + " I" + std::to_string(settings.im_order) +
           " S" + std::to_string(settings.start_harmonic) + " V" +
           std::to_string(settings.verbose);
}

const char* const defaults = "R48000 F0 D5 O0 I3 S2 V0";

struct OptionCase {
    std::vector<std::string> words;  // after the program name
    int status;                      // -1: parse_options returned
    std::vector<std::string> left;   // positional words left, when it returned
    std::string settings;            // the settings afterwards, when it returned
};

const OptionCase option_cases[] = {
    {{}, -1, {}, defaults},
    {{"in", "out"}, -1, {"in", "out"}, defaults},
    // Before, between and after the positional words.
    {{"/F", "in", "/D7", "out"}, -1, {"in", "out"}, "R48000 F1 D7 O0 I3 S2 V0"},
    {{"in", "out", "/F", "/D", "7"}, -1, {"in", "out"}, "R48000 F1 D7 O0 I3 S2 V0"},
    {{"/d7"}, -1, {}, "R48000 F0 D7 O0 I3 S2 V0"},
    {{"-D7", "in"}, -1, {"in"}, "R48000 F0 D7 O0 I3 S2 V0"},
    {{"/D3", "/D7"}, -1, {}, "R48000 F0 D7 O0 I3 S2 V0"},
    {{"/D", "7", "x", "/D", "8"}, -1, {"x"}, "R48000 F0 D8 O0 I3 S2 V0"},
    // The value word is never one that begins with "/" or "-".
    {{"/D"}, 11, {}, ""},
    {{"/D", "/F"}, 11, {}, ""},
    {{"/D", "-5"}, 11, {}, ""},
    {{"/D-5"}, -1, {}, "R48000 F0 D65531 O0 I3 S2 V0"},
    {{"/D5x"}, -1, {}, "R48000 F0 D5 O0 I3 S2 V0"},
    {{"/Dx5"}, 11, {}, ""},
    {{"/D0"}, -1, {}, "R48000 F0 D0 O0 I3 S2 V0"},
    {{"/D70000"}, -1, {}, "R48000 F0 D4464 O0 I3 S2 V0"},
    {{"/O"}, 11, {}, ""},
    {{"/o9"}, -1, {}, "R48000 F0 D5 O9 I3 S2 V0"},
    {{"/I"}, 13, {}, ""},
    {{"-i0"}, -1, {}, "R48000 F0 D5 O0 I0 S2 V0"},
    {{"/I", "-1"}, 13, {}, ""},
    {{"/I-1"}, -1, {}, "R48000 F0 D5 O0 I65535 S2 V0"},
    {{"/S1"}, 12, {}, ""},
    {{"/S0"}, 12, {}, ""},
    {{"/S"}, 12, {}, ""},
    {{"/S-1"}, -1, {}, "R48000 F0 D5 O0 I3 S65535 V0"},
    {{"/S65538"}, -1, {}, "R48000 F0 D5 O0 I3 S2 V0"},
    {{"/S65537"}, 12, {}, ""},
    {{"/s4"}, -1, {}, "R48000 F0 D5 O0 I3 S4 V0"},
    {{"/R0"}, 9, {}, ""},
    {{"/R-0"}, 9, {}, ""},
    {{"/R-48000"}, 9, {}, ""},
    {{"/R0x10"}, 9, {}, ""},
    {{"/R"}, 8, {}, ""},
    {{"/Rabc"}, 8, {}, ""},
    {{"/R."}, 8, {}, ""},
    {{"/Rinf"}, 8, {}, ""},
    {{"/Rnan"}, 8, {}, ""},
    {{"/R44.1e3"}, -1, {}, "R44100 F0 D5 O0 I3 S2 V0"},
    {{"/r.5"}, -1, {}, "R0.5 F0 D5 O0 I3 S2 V0"},
    {{"/R", "96000", "in"}, -1, {"in"}, "R96000 F0 D5 O0 I3 S2 V0"},
    {{"/R1e5000"}, -1, {}, "Rinf F0 D5 O0 I3 S2 V0"},
    // A lone prefix is a positional word.
    {{"/", "in", "-"}, -1, {"/", "in", "-"}, defaults},
    // Help and unknown letters show the usage text.
    {{"/?"}, 255, {}, ""},
    {{"-h"}, 255, {}, ""},
    {{"/H", "/D"}, 255, {}, ""},
    {{"/X"}, 255, {}, ""},
    {{"--"}, 255, {}, ""},
    {{"/Q", "/D"}, 255, {}, ""},  // the first error ends the run
    // The rest of a word after V, F, H or ? is ignored.
    {{"/Verbose", "/Fxyz"}, -1, {}, "R48000 F1 D5 O0 I3 S2 V1"},
};

// Parses the words after the program name as the command does, reporting
// a failure as its main would: the status is -1 when parsing succeeded.
struct Parse {
    std::vector<std::string> words;
    std::vector<char*> arguments;
    ParsedOptions parsed;
    Captured printed;
    int status = -1;

    explicit Parse(const std::vector<std::string>& given) : words(given) {
        arguments.push_back(const_cast<char*>("tonebins"));
        for (std::string& word : words) arguments.push_back(word.data());
        arguments.push_back(nullptr);
        set_program_name("tonebins");
        parsed = parse_options(static_cast<int>(arguments.size()) - 1, arguments.data());
        printed = capture([&] {
            if (parsed.failure) status = fail(*parsed.failure);
        });
    }
};

TEST(ParseOptions, MatchesTable) {
    for (const OptionCase& c : option_cases) {
        const Parse parse(c.words);
        std::string shown;
        for (const std::string& word : c.words) shown += word + " ";
        ASSERT_EQ(parse.status, c.status) << "words: " << shown;
        if (c.status > 0 && c.status != 255) {
            EXPECT_EQ(parse.printed.err.substr(0, 12), "\a\ntonebins: ") << "words: " << shown;
        }
        if (c.status != -1) continue;
        std::vector<std::string> left;
        const int count = parse.parsed.count;
        for (int i = 1; i < count; ++i) left.push_back(parse.arguments[static_cast<size_t>(i)]);
        EXPECT_EQ(left, c.left) << "words: " << shown;
        EXPECT_STREQ(parse.arguments[0], "tonebins");
        EXPECT_EQ(parse.arguments[static_cast<size_t>(count)], nullptr) << "words: " << shown;
        EXPECT_EQ(settings_text(parse.parsed.settings), c.settings) << "words: " << shown;
    }
}

TEST(ParseOptions, InvalidOptionNamesItsCharacter) {
    for (const char* word : {"/X", "--", "-7"}) {
        const Parse parse({word});
        EXPECT_EQ(parse.printed.out.substr(0, 19), std::string("\nInvalid option: ") + word[1] + "\n");
        EXPECT_NE(parse.printed.out.find("Usage: "), std::string::npos);
    }
}

TEST(NextOption, ReportsWordStatusAndIndex) {
    char d[] = "/D", seven[] = "7", f[] = "/F", in[] = "in";
    char* arguments[] = {d, seven, f, in, d, f, nullptr};
    int index = 0;
    char letter = '?';
    int status = -1;
    EXPECT_STREQ(next_option(6, arguments, option_value_letters, index, letter, status), "7");
    EXPECT_EQ(letter, 'D');
    EXPECT_EQ(status, 2);
    EXPECT_EQ(index, 2);
    EXPECT_STREQ(next_option(6, arguments, option_value_letters, index, letter, status), "");
    EXPECT_EQ(letter, 'F');
    EXPECT_EQ(status, 1);
    EXPECT_EQ(index, 3);
    EXPECT_STREQ(next_option(6, arguments, option_value_letters, index, letter, status), "");
    EXPECT_EQ(letter, 'D');
    EXPECT_EQ(status, 0);  // "/F" follows and is left
    EXPECT_EQ(index, 5);
    EXPECT_STREQ(next_option(6, arguments, option_value_letters, index, letter, status), "");
    EXPECT_EQ(next_option(6, arguments, option_value_letters, index, letter, status), nullptr);
    EXPECT_EQ(letter, 'F');  // unchanged
    EXPECT_EQ(status, 1);
    EXPECT_EQ(index, 6);
}

}  // namespace
