// The argument parser of tonebins-plan, in-process: the runs it takes and
// the refusals it gives, with their words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/arguments.h"

namespace {

// Takes the words by value so the program name can go in front of them. For {"check", "t.daf"} the
// parser gets an argc of 3. The list has no null pointer at its end, so argc alone bounds it.
ParsedArguments parse(std::vector<std::string> words) {
    // This must come before the pointers are collected: inserting moves the strings, which would
    // leave earlier c_str() pointers dangling.
    words.insert(words.begin(), "tonebins-plan");
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    return parse_arguments(static_cast<int>(argv.size()), argv.data());
}

// No space goes before the first word, and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// One command line and a part of the message that must refuse it.
struct ParseCase {
    std::vector<std::string> words;
    std::string error;  // "" for a run
};

// The expected words also fix the defaults: with no --rate given, --high 30000 is refused against
// 24000 Hz, half of 48000. Equal --low and --high are refused too, so the band can't be empty.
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
        // A run needs only its arguments; the status and message checks below are for refusals.
        if (c.error.empty()) {
            EXPECT_TRUE(parsed.arguments.has_value()) << joined(c.words) << ": " << parsed.error;
            continue;
        }
        EXPECT_FALSE(parsed.arguments.has_value()) << joined(c.words);
        EXPECT_EQ(parsed.status, 2) << joined(c.words);
        // Looks for the words anywhere in the message, so text around them may change without
        // failing the case.
        EXPECT_NE(parsed.error.find(c.error), std::string::npos)
            << joined(c.words) << ": " << parsed.error;
    }
}

// Each limit of a plan taken at its edge and refused one past it, on the
// command line and in a file's settings record alike: an edge moved in one
// place and not the other shows here.
TEST(PlanArguments, LimitsAreTakenToTheirEdgeAndNoFurther) {
    // The value is written twice, in words and in value, and nothing ties the two together: change
    // both when a limit moves.
    const struct {
        std::vector<std::string> words;
        const char* field;  // the record's, when it has one
        const char* value;
        // The verdict expected of both the command line and the record.
        bool taken;
    } cases[] = {
        {{"check", "--points", "256", "t.daf"}, "points", "256", true},
        {{"check", "--points", "128", "t.daf"}, "points", "128", false},
        {{"check", "--points", "16777216", "t.daf"}, "points", "16777216", true},
        {{"check", "--points", "33554432", "t.daf"}, "points", "33554432", false},
        {{"check", "--guard", "100", "t.daf"}, "guard", "100", true},
        {{"check", "--guard", "101", "t.daf"}, "guard", "101", false},
        {{"check", "--start", "2", "t.daf"}, "start", "2", true},
        {{"check", "--start", "1", "t.daf"}, "start", "1", false},
        {{"check", "--harmonics", "65535", "t.daf"}, "harmonics", "65535", true},
        {{"check", "--harmonics", "65536", "t.daf"}, "harmonics", "65536", false},
        {{"check", "--mixing", "pairs", "--im", "65535", "t.daf"}, "im", "65535", true},
        {{"check", "--im", "7", "t.daf"}, nullptr, nullptr, true},
        {{"check", "--im", "8", "t.daf"}, nullptr, nullptr, false},
        {{"search", "--im", "5"}, nullptr, nullptr, true},
        {{"search", "--mixing", "pairs", "--im", "20"}, nullptr, nullptr, true},
        {{"search", "--tones", "50"}, nullptr, nullptr, true},
        {{"search", "--tones", "51"}, nullptr, nullptr, false},
        {{"products", "--near", "50", "t.daf"}, nullptr, nullptr, true},
        {{"products", "--near", "51", "t.daf"}, nullptr, nullptr, false},
        {{"products", "--max-rows", "100000000", "t.daf"}, nullptr, nullptr, true},
        {{"products", "--max-rows", "100000001", "t.daf"}, nullptr, nullptr, false},
        {{"check", "--max-hits", "100000000", "t.daf"}, nullptr, nullptr, true},
        {{"check", "--max-hits", "100000001", "t.daf"}, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        const ParsedArguments parsed = parse(c.words);
        // The IM order of check meets its mixing's limit once a file's
        // record is in.
        const bool taken = parsed.arguments.has_value() && settings_problem(*parsed.arguments).empty();
        EXPECT_EQ(taken, c.taken) << joined(c.words) << ": " << parsed.error;
        // Must stay ahead of the record text, since adding a null pointer to a std::string is
        // undefined.
        if (c.field == nullptr) continue;
        // The second row, for example, reads "Set [tonebins-plan: points=128]" and must give an
        // error.
        const RecordReading record =
            read_plan_record(std::string("Set [tonebins-plan: ") + c.field + "=" + c.value + "]");
        EXPECT_EQ(record.error.empty(), c.taken) << c.field << "=" << c.value << ": " << record.error;
    }
}

// These yield no arguments, just as refusals do; status 0 instead of 2 and a filled help text tell
// them apart.
TEST(PlanArguments, HelpAndVersionAreNoErrors) {
    // The first list spells out its type because the loop deduces the element type from it; the
    // bare braces after it offer none.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--help"}, {"check", "--help"}, {"--version"}}) {
        const ParsedArguments parsed = parse(words);
        EXPECT_FALSE(parsed.arguments.has_value()) << joined(words);
        EXPECT_EQ(parsed.status, 0) << joined(words);
        EXPECT_FALSE(parsed.help.empty()) << joined(words);
    }
}

}  // namespace
