// The built tonebins-plan, run in a fresh folder: reports, statuses, the
// files it writes, and the round trip of a searched set through tonebins.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/converter/general_format.h"
#include "test_support.h"

namespace {

const std::string ccif18_daf = "CCIF twin tone and 18 kHz\n19000\n20000\n18000\n";

const std::string ccif18_report =
    "CCIF twin tone and 18 kHz\n"
    "rate 48000 Hz, 16384 points, bin width 2.9296875 Hz, harmonics 2 to 5, IM order 3 of pairs, guard 0 bins\n"
    "\n"
    "tone  frequency Hz   bin         centre   hits\n"
    "F1           19000  6485  18999.0234375  clean\n"
    "F2           20000  6827  20000.9765625      1\n"
    "      component  order  frequency Hz   bin  distance\n"
    "      2·F1 − F3      3         20000  6827         0\n"
    "F3           18000  6144            yes      1\n"
    "      2·F1 − F2      3         18000  6144         0\n"
    "\n"
    "3 tones: 1 clean, 2 hit; 2 components hitting\n"
    "off their bin centres, so leaking into the bins beside them under any window: F1, F2 (the centre "
    "column gives the nearest)\n";

TEST(PlanCheck, ReportsEachHitOnItsTone) {
    TempDir folder;
    write_file(folder.file("t.daf"), ccif18_daf);
    const RunResult hit = run_plan(folder.path(), {"check", "--mixing", "pairs", "t.daf"});
    EXPECT_EQ(hit.out, ccif18_report);
    EXPECT_EQ(hit.err, "");
    EXPECT_EQ(hit.status, 1);

    write_file(folder.file("clean.daf"), "Two tones\n1000\n1100\n");
    const RunResult clean = run_plan(folder.path(), {"check", "--format", "csv", "clean.daf"});
    EXPECT_EQ(clean.out,
              "tone,tone_frequency_hz,tone_bin,on_bin_centre,expression,order,frequency_hz,bin,distance_bins\r\n"
              "F1,1000,341,no,,,,,\r\n"
              "F2,1100,375,no,,,,,\r\n");
    EXPECT_EQ(clean.status, 0);
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The JSON report, read back, says what the text report says: each tone's
// row, and each hit's row under it.
TEST(PlanCheck, JsonSaysWhatTheTextSays) {
    TempDir folder;
    write_file(folder.file("t.daf"), "Five\n1000\n1003\n2000\n3000\n5100\n");
    const std::vector<std::string> options{"check", "--guard", "1", "--mixing", "pairs", "--three-tone", "t.daf"};
    std::vector<std::string> json_words = options;
    json_words.insert(json_words.begin() + 1, {"--format", "json"});
    const RunResult text = run_plan(folder.path(), options);
    const RunResult json = run_plan(folder.path(), json_words);
    ASSERT_EQ(json.status, text.status);
    const nlohmann::json report = nlohmann::json::parse(json.out);

    std::vector<std::vector<std::string>> expected;
    for (const auto& tone : report["tones"]) {
        const auto& hits = tone["hits"];
        expected.push_back({tone["name"], format_general(tone["frequency_hz"].get<double>(), 0, 17),
                            std::to_string(tone["bin"].get<int>()),
                            tone["on_bin_centre"].get<bool>() ? "yes"
                                                             : format_general(tone["nearest_centre_hz"].get<double>(), 0, 17),
                            hits.empty() ? "clean" : std::to_string(tone["hit_count"].get<int>())});
        for (const auto& hit : hits) {
            std::vector<std::string> row = words_of(hit["expression"]);
            for (const std::string& cell :
                 {std::to_string(hit["order"].get<int>()),
                  format_general(hit["frequency_hz"].get<double>(), 0, 12),
                  std::to_string(hit["bin"].get<int>()), std::to_string(hit["distance_bins"].get<int>())})
                row.push_back(cell);
            expected.push_back(row);
        }
    }
    // The rows between the settings line and the summary.
    std::vector<std::vector<std::string>> shown;
    std::istringstream lines(text.out);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line))
        if ((line.rfind("F", 0) == 0 && line.find(':') == std::string::npos) || line.rfind("      ", 0) == 0)
            shown.push_back(words_of(line));
    shown.erase(std::remove_if(shown.begin(), shown.end(),
                               [](const auto& row) { return row[0] == "component"; }),
                shown.end());
    EXPECT_EQ(shown, expected) << text.out;
    EXPECT_EQ(report["summary"]["hit"].get<int>(), 5) << text.out;
}

// A set that search writes, run through tonebins /F with the same rate
// and orders: each tone's bin holds the tone alone, and no other bin within
// the guard of a tone holds anything.
TEST(PlanSearch, WrittenSetsAreCleanInTonebins) {
    struct RoundTrip {
        std::vector<std::string> search;
        std::vector<std::string> tonebins;
        int guard;
    };
    const RoundTrip trips[] = {
        {{"--tones", "12"}, {}, 0},
        {{"--tones", "10", "--rate", "44100", "--im", "5", "--low", "40"}, {"/R44100", "/I5"}, 1},
        {{"--tones", "8", "--harmonics", "3", "--low", "100", "--high", "15000"}, {"/D3"}, 3},
    };
    for (const RoundTrip& trip : trips) {
        TempDir folder;
        std::vector<std::string> words{"search", "--guard", std::to_string(trip.guard), "-o",
                                       "set.daf", "--time-limit", "5"};
        words.insert(words.end(), trip.search.begin(), trip.search.end());
        const RunResult search = run_plan(folder.path(), words);
        ASSERT_EQ(search.status, 0) << search.out << search.err;
        std::vector<std::string> run{"/F"};
        run.insert(run.end(), trip.tonebins.begin(), trip.tonebins.end());
        run.push_back("set");
        ASSERT_EQ(run_tonebins(folder.path(), run).status, 0);

        std::istringstream daf(read_file(folder.file("set.daf")));
        std::string line;
        std::getline(daf, line);
        std::vector<double> tones;
        for (double tone; daf >> tone;) tones.push_back(tone);
        const long double width = (trip.tonebins.empty() || trip.tonebins[0] != "/R44100" ? 48000.0L : 44100.0L) / 16384;
        std::vector<long> tone_bins;
        for (double tone : tones) tone_bins.push_back(std::lround(tone / width));

        std::istringstream dad(read_file(folder.file("set.dad")));
        std::getline(dad, line);
        int rows_on_tones = 0;
        while (std::getline(dad, line)) {
            double centre = 0, harmonics = 0, products = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf, %lf, %lf", &centre, &harmonics, &products), 3);
            const long bin = std::lround(centre / width);
            for (long tone_bin : tone_bins) {
                if (bin == tone_bin) {
                    EXPECT_EQ(harmonics, 1) << line;
                    EXPECT_EQ(products, 0) << line;
                    ++rows_on_tones;
                } else {
                    EXPECT_GT(std::labs(bin - tone_bin), trip.guard) << line;
                }
            }
        }
        EXPECT_EQ(rows_on_tones, static_cast<int>(tones.size()));
    }
}

// TONEBINS_THREADS, set for the runs of a scope (nullptr: unset, every
// processor) and put back after.
class ThreadsSetting {
public:
    explicit ThreadsSetting(const char* threads) {
        if (const char* old = std::getenv("TONEBINS_THREADS")) old_ = old;
        if (threads != nullptr) {
            setenv("TONEBINS_THREADS", threads, 1);
        } else {
            unsetenv("TONEBINS_THREADS");
        }
    }
    ~ThreadsSetting() {
        if (old_) {
            setenv("TONEBINS_THREADS", old_->c_str(), 1);
        } else {
            unsetenv("TONEBINS_THREADS");
        }
    }
    ThreadsSetting(const ThreadsSetting&) = delete;
    ThreadsSetting& operator=(const ThreadsSetting&) = delete;

private:
    std::optional<std::string> old_;
};

// A search that runs to its end prints the same bytes, text and JSON, and
// writes the same set, on one thread, on two and on every processor:
// crowded searches long enough for threads to share, with the verdict that
// shows each ran to its end.
TEST(PlanSearch, SameBytesOnAnyThreads) {
    const struct {
        std::vector<std::string> words;
        const char* ended;
    } searches[] = {
        {{"--mixing", "pairs", "--guard", "3"}, "the best there is\n"},
        {{"--points", "262144", "--guard", "3", "--format", "json"}, "\"best_there_is\": true"},
        {{"--points", "65536", "--guard", "2", "--tones", "24", "--odd-bins"}, "the best there is\n"},
        {{"--mixing", "pairs", "--guard", "3", "--max-deviation", "400"}, "none exists"},
        {{"--mixing", "pairs", "--guard", "3", "--max-deviation", "400", "--keep-best", "--format", "csv"}, ""},
    };
    for (const auto& search : searches) {
        std::vector<std::string> words{"search", "--time-limit", "600", "-o", "set.daf"};
        words.insert(words.end(), search.words.begin(), search.words.end());
        std::optional<RunResult> alone;
        std::string alone_set;
        for (const char* threads : {"1", "2", static_cast<const char*>(nullptr)}) {
            TempDir folder;
            const ThreadsSetting setting(threads);
            const RunResult result = run_plan(folder.path(), words);
            const std::string set = read_file(folder.file("set.daf"));
            if (!alone) {
                EXPECT_NE(result.out.find(search.ended), std::string::npos) << search.words[1] << result.out;
                alone = result;
                alone_set = set;
                continue;
            }
            const std::string shown = search.words[1] + " on " + (threads != nullptr ? threads : "every") + " threads";
            EXPECT_EQ(result.out, alone->out) << shown;
            EXPECT_EQ(result.err, alone->err) << shown;
            EXPECT_EQ(result.status, alone->status) << shown;
            EXPECT_EQ(set, alone_set) << shown;
        }
    }
}

// A search that meets no bound writes nothing: the old file stays.
TEST(PlanSearch, NoSetInBoundsWritesNothing) {
    TempDir folder;
    write_file(folder.file("set.daf"), "old\n");
    write_file(folder.file("targets.daf"), "Same twice\n1000\n1000\n");
    const RunResult result = run_plan(folder.path(), {"search", "--targets", "targets.daf",
                                                      "--max-deviation", "0.1", "-o", "set.daf"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("no clean set within the bounds: none exists"), std::string::npos)
        << result.out;
    EXPECT_EQ(read_file(folder.file("set.daf")), "old\n");
}

// --keep-best writes the nearest clean set even though it misses the
// bound; the status still says it did.
TEST(PlanSearch, KeepBestWritesTheSetAnyway) {
    TempDir folder;
    write_file(folder.file("targets.daf"), "Four\n60\n100\n121\n180\n");
    for (const bool keep : {false, true}) {
        write_file(folder.file("set.daf"), "old\n");
        std::vector<std::string> words{"search", "--targets", "targets.daf", "--guard", "1",
                                       "--max-deviation", "0.5", "-o", "set.daf"};
        if (keep) words.push_back("--keep-best");
        const RunResult result = run_plan(folder.path(), words);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        const std::string written = read_file(folder.file("set.daf"));
        if (keep) {
            EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 5) << written;
        } else {
            EXPECT_EQ(written, "old\n");
        }
    }
}

// A set far from its targets gets a note naming the FFT length at which
// the greedy would place one within 1 %; a close one gets none.
TEST(PlanSearch, FarSetsNameTheLengthThatWouldDo) {
    TempDir folder;
    const RunResult far = run_plan(folder.path(), {"search", "--guard", "1", "--time-limit", "1"});
    EXPECT_EQ(far.status, 0) << far.err;
    const size_t at = far.err.find("(--points ");
    ASSERT_NE(at, std::string::npos) << far.err;
    const unsigned long points = std::stoul(far.err.substr(at + 10));
    EXPECT_GT(points, 16384u) << far.err;
    EXPECT_EQ(points & (points - 1), 0u) << far.err;
    EXPECT_NE(far.err.find("more than 10 %"), std::string::npos) << far.err;

    const RunResult near = run_plan(folder.path(), {"search", "--tones", "10", "--low", "100", "--high",
                                                    "10000", "--guard", "1", "--mixing", "pairs"});
    EXPECT_EQ(near.status, 0);
    EXPECT_EQ(near.err, "");
}

// On odd bins the report says which orders can reach the tones.
TEST(PlanSearch, OddBinsSayWhichOrdersCanReach) {
    TempDir folder;
    const struct {
        const char* guard;
        const char* line;
    } cases[] = {
        {"0", "odd bins: only components of odd order can reach a tone (orders 1, 3, 5); every even "
              "order lands between the tones\n"},
        {"1", "odd bins: with a guard of 1 bin, components of every order can reach a tone (orders 1 "
              "to 5)\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = run_plan(folder.path(), {"search", "--tones", "6", "--low", "100",
                                                          "--high", "5000", "--odd-bins", "--guard", c.guard});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
    }
}

// All-tone mixing forms every sum of up to K tones as sets: the search
// refuses orders past 5 there.
TEST(PlanSearch, AllToneMixingTakesOrdersUpToFive) {
    TempDir folder;
    const RunResult refused = run_plan(folder.path(), {"search", "--im", "6", "--tones", "4"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "tonebins-plan: --im: search takes IM orders up to 5 with --mixing all, not 6\n"
                           "Try 'tonebins-plan --help' for more information.\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(run_plan(folder.path(), {"search", "--im", "6", "--tones", "4", "--mixing", "pairs"}).status, 0);
}

TEST(PlanCommand, HelpAndUsage) {
    TempDir folder;
    const RunResult help = run_plan(folder.path(), {"check", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Blackman-Harris 3"), std::string::npos) << help.out;
    const RunResult none = run_plan(folder.path(), {});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    const RunResult unknown = run_plan(folder.path(), {"check", "--bogus", "t.daf"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err.rfind("tonebins-plan: ", 0), 0u) << unknown.err;
}

}  // namespace

namespace {

// The products of a set, with the tones, against the .dad that tonebins /F
// writes for it: per bin the rows of one term (tones and harmonics) and of
// two or more (IM products) are its two count columns.
TEST(PlanProducts, CountsPerBinAreTonebinsOwn) {
    const struct {
        const char* file;
        std::vector<std::string> rate;  // for tonebins; the planner reads the file's record
    } sets[] = {{"smpte", {}}, {"ccif", {}}, {"din", {}}, {"twin11k12k", {"/R44100"}}, {"multitone", {}}};
    for (const auto& set : sets) {
        TempDir folder;
        const std::string daf = std::string(set.file) + ".daf";
        write_file(folder.file(daf), read_file(std::string(TONEBINS_EXAMPLES) + "/" + daf));
        std::vector<std::string> run{"/F"};
        run.insert(run.end(), set.rate.begin(), set.rate.end());
        run.push_back(set.file);
        ASSERT_EQ(run_tonebins(folder.path(), run).status, 0) << set.file;
        const RunResult listed = run_plan(
            folder.path(), {"products", "--mixing", "pairs", "--format", "json", "--max-rows", "10000000", set.file});
        ASSERT_EQ(listed.status, 0) << set.file << ": " << listed.err;
        const nlohmann::json report = nlohmann::json::parse(listed.out);
        ASSERT_EQ(report["rows_left_out"], 0) << set.file;
        std::map<int, std::pair<int, int>> rows;  // bin: harmonics, products
        for (const auto& row : report["components"]) {
            const int bin = row["bin"].get<int>();
            if (bin == 0) continue;  // the table never shows bin 0
            (row["terms"].size() == 1 ? rows[bin].first : rows[bin].second) += 1;
        }
        std::map<int, std::pair<int, int>> table;
        std::istringstream dad(read_file(folder.file(std::string(set.file) + ".dad")));
        std::string line;
        std::getline(dad, line);
        const double width = (set.rate.empty() ? 48000.0 : 44100.0) / 16384;
        while (std::getline(dad, line)) {
            double centre = 0, harmonics = 0, products = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf, %lf, %lf", &centre, &harmonics, &products), 3) << line;
            table[static_cast<int>(std::lround(centre / width))] = {static_cast<int>(harmonics), static_cast<int>(products)};
        }
        EXPECT_EQ(rows, table) << set.file;
        EXPECT_EQ(report["settings"]["rate_hz"], set.rate.empty() ? 48000.0 : 44100.0) << set.file;
    }
}

// The rows with --max-rows are the first rows without it, in every
// format: the cut never changes what comes before it.
TEST(PlanProducts, RowsWithMaxRowsBeginTheRowsWithout) {
    TempDir folder;
    write_file(folder.file("m.daf"), read_file(std::string(TONEBINS_EXAMPLES) + "/multitone.daf"));
    const std::vector<std::string> plan{"products", "m.daf", "--points", "65536", "--im", "3", "--fold"};
    const auto lines = [](const std::string& text) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    };
    std::vector<std::string> words = plan;
    words.insert(words.end(), {"--format", "csv", "--max-rows", "100000000"});
    const RunResult whole = run_plan(folder.path(), words);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<std::string> every = lines(whole.out);
    ASSERT_GT(every.size(), 60000u);
    for (const char* rows : {"1", "2500", "60000"}) {
        words = plan;
        words.insert(words.end(), {"--format", "csv", "--max-rows", rows});
        const RunResult cut = run_plan(folder.path(), words);
        ASSERT_EQ(cut.status, 0) << cut.err;
        const std::vector<std::string> first = lines(cut.out);
        ASSERT_EQ(first.size(), std::stoul(rows) + 1) << rows;  // and the heading
        EXPECT_TRUE(std::equal(first.begin(), first.end(), every.begin())) << rows;
        // The JSON's rows are the same ones, in the same order.
        words = plan;
        words.insert(words.end(), {"--format", "json", "--max-rows", rows});
        const RunResult json = run_plan(folder.path(), words);
        ASSERT_EQ(json.status, 0) << json.err;
        const nlohmann::json report = nlohmann::json::parse(json.out);
        ASSERT_EQ(report["components"].size(), std::stoul(rows));
        EXPECT_EQ(report["rows_left_out"].get<size_t>() + std::stoul(rows), every.size() - 1);
        for (size_t i = 0; i < report["components"].size(); i += 997) {
            const std::string& line = every[i + 1];
            EXPECT_EQ(line.substr(0, line.find(',')), report["components"][i]["expression"].get<std::string>()) << i;
        }
    }
}

// A listing standard output will not take fails, saying why, and stops.
TEST(PlanProducts, OutputThatCannotBeWrittenFails) {
    TempDir folder;
    write_file(folder.file("m.daf"), read_file(std::string(TONEBINS_EXAMPLES) + "/multitone.daf"));
    const std::string command = "cd '" + folder.path() + "' && '" + TONEBINS_PLAN_BINARY +
                                "' products m.daf --points 65536 --max-rows 1000000 > /dev/full 2> err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(read_file(folder.file("err")), "tonebins-plan: standard output: cannot write: No space left on device\n");
}

}  // namespace

namespace {

// A set searched at one FFT length and guard, then checked with no option
// at all: the settings travel in the file, so the check judges the set as
// it was searched.
TEST(PlanSearch, CheckTakesTheSettingsTheSetWasSearchedWith) {
    TempDir folder;
    const RunResult search = run_plan(folder.path(), {"search", "--points", "262144", "--guard", "1", "--tones", "12",
                                                      "--time-limit", "5", "-o", "set"});
    ASSERT_EQ(search.status, 0) << search.out << search.err;
    const std::string daf = read_file(folder.file("set.daf"));
    EXPECT_NE(daf.find(" [tonebins-plan: rate=48000 points=262144 guard=1 "), std::string::npos) << daf;
    const RunResult check = run_plan(folder.path(), {"check", "set"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.err, "");
    EXPECT_NE(check.out.find("262144 points"), std::string::npos) << check.out;
    // An option given on the command line wins, with a note.
    const RunResult other = run_plan(folder.path(), {"check", "--guard", "0", "set.daf"});
    EXPECT_EQ(other.err, "tonebins-plan: note: set.daf: --guard 0 differs from the file's 1\n");
    EXPECT_NE(other.out.find("guard 0 bins"), std::string::npos) << other.out;
}

}  // namespace
