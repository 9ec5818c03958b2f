// tonebins-plan's names: a name whose last part holds no dot gets the
// ending of its kind, whatever dots its folders hold.  tonebins' own rule,
// where a dot anywhere counts, is file_names_test.cpp's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "plan/file_names.h"
#include "platform/files.h"
#include "test_support.h"

namespace {

// A folder holding set.daf, plain (no ending), table.dad alone and both.daf
// with both.dad, each also inside v1.2/; sub/.. is the folder again.  The
// folder's own name holds a dot (tonebins.XXXXXX), so every name has one
// in a folder.
class PlanNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(folder.file("v1.2").c_str(), 0777), 0);
        ASSERT_EQ(mkdir(folder.file("sub").c_str(), 0777), 0);
        for (const std::string& at : {folder.path(), folder.file("v1.2")})
            for (const char* name : {"set.daf", "plain", "table.dad", "both.daf", "both.dad"})
                write_file(at + "/" + name, "Two tones\n1000\n1100\n");
    }
    TempDir folder;
};

struct NameCase {
    const char* word;  // after the folder and a slash
    const char* name;  // what it names, after the folder and a slash
};

TEST_F(PlanNames, InputWithoutADotInItsLastPartReadsTheDaf) {
    const NameCase cases[] = {
        {"set", "set.daf"},
        {"./set", "./set.daf"},
        {"sub/../set", "sub/../set.daf"},
        {"v1.2/set", "v1.2/set.daf"},
        {"v1.2/../v1.2/set", "v1.2/../v1.2/set.daf"},
        {"set.daf", "set.daf"},
        // A dot in the last part is an ending, even one that names no file.
        {"set.x", "set.x"},
        {"v1.2/set.x", "v1.2/set.x"},
        {".set", ".set"},
        // A file that exists under the name as given is that file.
        {"plain", "plain"},
        {"v1.2/plain", "v1.2/plain"},
        {"missing", "missing.daf"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(input_name(folder.file(c.word)), folder.file(c.name)) << c.word;
    EXPECT_EQ(input_name("v1.2/set", ".csv"), "v1.2/set.csv");
}

TEST_F(PlanNames, OutputWithoutADotInItsLastPartGetsTheEnding) {
    const NameCase cases[] = {
        {"out", "out.daf"},         {"./out", "./out.daf"},         {"../out", "../out.daf"},
        {"v1.2/out", "v1.2/out.daf"}, {"v1.2/out.txt", "v1.2/out.txt"}, {"out.", "out."},
        // An existing file without an ending is no reason to leave it off.
        {"plain", "plain.daf"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(output_name(folder.file(c.word), ".daf"), folder.file(c.name)) << c.word;
}

TEST_F(PlanNames, ChartReadsTheDafOrTheDadAloneAndWritesBesideIt) {
    const NameCase inputs[] = {
        {"set", "set.daf"},           {"table", "table.dad"},         {"both", "both.daf"},
        {"v1.2/table", "v1.2/table.dad"}, {"sub/../table", "sub/../table.dad"}, {"v1.2/none", "v1.2/none.daf"},
        {"plain", "plain"},           {"v1.2/x.dad", "v1.2/x.dad"},
    };
    for (const NameCase& c : inputs)
        EXPECT_EQ(chart_input_name(folder.file(c.word)), folder.file(c.name)) << c.word;
    // The chart of a .dad keeps the table's ending, so that it never takes
    // the place of the chart of the .daf the table was made from.
    const NameCase outputs[] = {
        {"set.daf", "set.svg"},      {"v1.2/set.daf", "v1.2/set.svg"}, {"v1.2/plain", "v1.2/plain.svg"},
        {"table.dad", "table.dad.svg"}, {"v1.2/table.dad", "v1.2/table.dad.svg"},
    };
    for (const NameCase& c : outputs)
        EXPECT_EQ(chart_output_name(folder.file(c.word)), folder.file(c.name)) << c.word;
}

TEST(NameEnding, IsTheLastDotOfTheLastPart) {
    const struct {
        const char* name;
        size_t position;
    } cases[] = {
        {"set.daf", 3},  {"v1.2/set", std::string::npos}, {"v1.2/set.daf", 8}, {"../set", std::string::npos},
        {"a.b.c", 3},    {"dir.d/", std::string::npos},    {".set", 0},        {"", std::string::npos},
    };
    for (const auto& c : cases) EXPECT_EQ(ending_position(c.name), c.position) << c.name;
    EXPECT_TRUE(ends_with("v1.2/out.html", ".html"));
    EXPECT_FALSE(ends_with("html", ".html"));
}

// The rule through the built program: a set in the folder above, read as
// ../set64k, and the search's output named v1.2/out, written as
// v1.2/out.daf.
TEST(PlanNamesRun, ReachThePlanFromAnyFolder) {
    TempDir folder;
    ASSERT_EQ(mkdir(folder.file("v1.2").c_str(), 0777), 0);
    write_file(folder.file("set64k.daf"), "Two tones\n1000\n1100\n");
    for (const char* word : {"set64k", "./set64k", "v1.2/../set64k"}) {
        const RunResult read = run_plan(folder.path(), {"check", word});
        EXPECT_EQ(read.status, 0) << word << ": " << read.err;
        EXPECT_EQ(read.out.rfind("Two tones\n", 0), 0u) << word;
    }
    const RunResult above = run_plan(folder.file("v1.2"), {"check", "../set64k"});
    EXPECT_EQ(above.status, 0) << above.err;
    EXPECT_EQ(above.out, run_plan(folder.path(), {"check", "set64k.daf"}).out);

    const RunResult written =
        run_plan(folder.path(), {"search", "--tones", "2", "--low", "1000", "--high", "2000", "-o", "v1.2/out"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_TRUE(file_exists(folder.file("v1.2/out.daf")));
    EXPECT_FALSE(file_exists(folder.file("v1.2/out")));
    const RunResult drawn = run_plan(folder.path(), {"chart", "v1.2/out", "-o", "v1.2/chart"});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_TRUE(file_exists(folder.file("v1.2/chart.svg")));
}

}  // namespace
