#include <gtest/gtest.h>

#include <string>

#include "cli/file_names.h"
#include "cli/program_name.h"

namespace {

struct NameCase {
    const char* word;
    bool replace_extension;
    const char* extension;
    const char* expected;
};

const NameCase name_cases[] = {
    {"run1", false, ".daf", "run1.daf"},
    {"run1", true, ".dad", "run1.dad"},
    {"run1.txt", false, ".daf", "run1.txt"},
    {"run1.txt", true, ".dad", "run1.dad"},
    {"run1.", false, ".daf", "run1."},
    {"run1.", true, ".dad", "run1.dad"},
    {"out.DAT", false, ".dad", "out.DAT"},
    {"data.old\\run1", false, ".daf", "data.old\\run1"},
    {"data.old\\run1", true, ".dad", "data.dad"},
    {"..\\run1", true, ".dad", "..dad"},
    {"a.b.c", true, ".dad", "a.b.dad"},
    {"", false, ".daf", ".daf"},
};

TEST(MakeFileName, MatchesTable) {
    for (const NameCase& c : name_cases) {
        std::string target = "stale";
        make_file_name(target, c.word, c.extension, c.replace_extension);
        EXPECT_EQ(target, c.expected) << "word \"" << c.word << "\" replace " << c.replace_extension;
    }
    std::string target;
    const std::string long_word(4096, 'x');
    make_file_name(target, long_word, ".daf", false);
    EXPECT_EQ(target, long_word + ".daf");
}

struct ProgramNameCase {
    const char* path;
    std::string expected;
};

const ProgramNameCase program_name_cases[] = {
    {"C:\\UTIL\\TOOL.EXE", "TOOL"},
    {"C:\\MY.DIR\\TOOL", "TOOL"},
    {"/usr/local/bin/tonebins", "tonebins"},
    {"./build/tonebins.exe", "tonebins"},
    {"tonebins", "tonebins"},
    {"C:TOOL.EXE", "TOOL"},
    {"a.b.c", "a.b"},
    {"", ""},
    {nullptr, ""},
    {"dir/", ""},
};

TEST(ProgramName, MatchesTable) {
    for (const ProgramNameCase& c : program_name_cases) {
        set_program_name(c.path);
        EXPECT_EQ(program_name, c.expected) << "path \"" << (c.path ? c.path : "(null)") << "\"";
    }
    set_program_name(std::string(300, 'n').c_str());
    EXPECT_EQ(program_name, std::string(255, 'n'));
}

}  // namespace
