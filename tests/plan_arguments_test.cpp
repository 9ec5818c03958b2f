// The argument parser of tonebins-plan, in-process: the runs it takes and
// the refusals it gives, with their words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/arguments.h"

namespace {

ParsedArguments parse(std::vector<std::string> words) {
    words.insert(words.begin(), "tonebins-plan");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    return parse_arguments(static_cast<int>(argv.size()), argv.data());
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

struct ParseCase {
    std::vector<std::string> words;
    std::string error;  // "" for a run
};

TEST(PlanArguments, RunsAndRefusals) {
    const ParseCase cases[] = {
        {{"check", "t.daf"}, ""},
        {{"check", "--rate", "44100", "--guard", "3", "--im", "65535", "t.daf"}, ""},
        {{"chart", "--im", "50", "x.daf"}, ""},
        {{"search", "--im", "20", "--tones", "50", "--mixing", "pairs"}, ""},
        {{"search", "--im", "6"}, "--im: search takes IM orders up to 5 with --mixing all, not 6"},
        {{"search", "--im", "21"}, "--im: search takes IM orders up to 20"},
        {{"search", "--low", "100", "--high", "100"}, "--low must be below --high"},
        {{"search", "--high", "30000"},
         "--high 30000 lies beyond the Nyquist frequency, 24000 Hz"},
        {{"chart", "x.daf", "-o", "x.png"}, "--output: x.png ends in neither .svg nor .html"},
        {{"check", "--rate", "0", "t.daf"}, "--rate: must be a finite number above 0, not 0"},
        {{"check"}, "FILE is required"},
        {{}, "A subcommand is required"},
    };
    for (const ParseCase& c : cases) {
        const ParsedArguments parsed = parse(c.words);
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.arguments.has_value()) << joined(c.words) << ": " << parsed.error;
            continue;
        }
        EXPECT_FALSE(parsed.arguments.has_value()) << joined(c.words);
        EXPECT_EQ(parsed.status, 2) << joined(c.words);
        EXPECT_NE(parsed.error.find(c.error), std::string::npos)
            << joined(c.words) << ": " << parsed.error;
    }
}

TEST(PlanArguments, HelpAndVersionAreNoErrors) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--help"}, {"check", "--help"}, {"--version"}}) {
        const ParsedArguments parsed = parse(words);
        EXPECT_FALSE(parsed.arguments.has_value()) << joined(words);
        EXPECT_EQ(parsed.status, 0) << joined(words);
        EXPECT_FALSE(parsed.help.empty()) << joined(words);
    }
}

}  // namespace
