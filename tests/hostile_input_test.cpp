// Hostile and broken inputs, run through the built program: each must end
// with its own status and message, leave the files as stated, and never
// crash or hang.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string too_long = error_line("buffer not big enough to hold input record");

struct HostileCase {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> words;
    int status;
    std::string err;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes afterwards
    std::vector<std::string> absent;                         // names that must not exist
};

std::function<void(const TempDir&)> input(const std::string& name, const std::string& bytes) {
    return [=](const TempDir& folder) { write_file(folder.file(name), bytes); };
}

std::string fifty_frequencies() {
    std::string text = "Fifty\n";
    for (int i = 0; i < 50; ++i) text += std::to_string(1000 + 397 * i) + "\n";
    return text;
}

const HostileCase hostile_cases[] = {
    {"binary garbage", input("g.daf", "\xff\xfe\x01\x02garbage\n\x80\x81\x82\r\n\x7f\x1b[31m\n\x1a\x90\x91"),
     {"g"}, 0, "", {{"g.dad", "\xff\xfe\x01\x02garbage\r\n"}}, {}},
    {"a file of NUL bytes", input("z.daf", std::string(4096, '\0')), {"z"}, 0, "", {{"z.dad", ""}}, {}},
    {"a 1 MB line", input("m.daf", "H\n" + std::string(1 << 20, '7') + "\n"), {"m"}, 3,
     "\n" + std::string(511, '7') + too_long, {{"m.dad", "H\r\n"}}, {}},
    {"a million short lines", input("s.daf", "H\n" + repeat(1000000, "1\n")), {"s"}, 10,
     error_line("Maximum of 50 Input Frequencies Exceeded"), {{"s.dad", "H\r\n"}}, {}},
    {"a header of 511 characters", input("h.daf", std::string(511, 'h') + "\n1000\n"), {"h"}, 3,
     "\n" + std::string(511, 'h') + too_long, {{"h.dad", ""}}, {}},
    {"a frequency line of 509 digits", input("d.daf", "H\n" + std::string(509, '1') + "\n"), {"d"},
     0, "", {{"d.dad", "H\r\n"}}, {}},
    {"a rate of 100 000 digits", input("r.daf", "H\n1000\n"), {"/R" + std::string(100000, '9'), "r"},
     0, "", {{"r.dad", "H\r\n"}}, {}},
    {"frequencies beyond the double range", input("b.daf", "H\n1e308\n-1e308\n1e400\n1e-400\n"),
     {"/F", "b"}, 0, "", {{"b.dad", "H\r\n"}}, {}},
    {"a rate that makes the bin width zero", input("t.daf", "H\n1000\n1100\n"), {"/R1e-4950", "t"},
     0, "", {{"t.dad", "H\r\n"}}, {}},
    {"a rate beyond the extended range", input("t.daf", "H\n1000\n1100\n"), {"/R1e5000", "t"}, 0, "",
     {{"t.dad", "H\r\n"}}, {}},
    {"a rate of minus zero", input("t.daf", "H\n"), {"/R-0", "t"}, 9,
     error_line("Rate must be greater than zero"), {}, {"t.dad"}},
    {"a rate of nan", input("t.daf", "H\n"), {"/Rnan", "t"}, 8, error_line("Rate not understood"), {},
     {"t.dad"}},
    {"the highest orders with 50 frequencies", input("f.daf", fifty_frequencies()),
     {"/D65535", "/O65535", "/I0", "f"}, 0, "", {}, {}},
    {"a command line of 100 000 options", input("t.daf", "H\n"),
     [] {
         std::vector<std::string> words(100000, "/F");
         words.push_back("t");
         return words;
     }(),
     0, "", {{"t.dad", "H\r\n"}}, {}},
    {"a file name of 4096 characters", {}, {std::string(4096, 'n')}, 14,
     error_line("cannot open input file"), {}, {}},
    {"a directory as FILE", [](const TempDir& folder) { mkdir(folder.file("dir.daf").c_str(), 0700); },
     {"dir"}, 14, error_line("cannot open input file"), {}, {"dir.dad"}},
    {"an output inside a missing folder", input("i.daf", "H\n"), {"i", "missing/out"}, 1,
     error_line("cannot open output file"), {}, {"missing"}},
    {"an output linked to /dev/full",
     [](const TempDir& folder) {
         write_file(folder.file("i.daf"), "H\n1000\n1100\n");
         symlink("/dev/full", folder.file("full.dad").c_str());
     },
     {"i", "full"}, 2, error_line("error writing output file"), {}, {}},
    {"a write error after another error keeps that error",
     [](const TempDir& folder) {
         write_file(folder.file("i.daf"), "H\n" + repeat(51, "1\n"));
         symlink("/dev/full", folder.file("full.dad").c_str());
     },
     {"i", "full"}, 10, error_line("Maximum of 50 Input Frequencies Exceeded"), {}, {}},
    {"the input as its own output", input("run1.dad", "H\n1000\n"), {"run1.dad"}, 1,
     error_line("cannot open output file"), {{"run1.dad", "H\n1000\n"}}, {}},
    {"an output linked to the input",
     [](const TempDir& folder) {
         write_file(folder.file("i.daf"), "H\n1000\n");
         symlink("i.daf", folder.file("link.dad").c_str());
     },
     {"i", "link"}, 1, error_line("cannot open output file"), {{"i.daf", "H\n1000\n"}}, {}},
    {"a longer existing output ends as the new content",
     [](const TempDir& folder) {
         write_file(folder.file("i.daf"), "H\n" + repeat(51, "1\n"));
         write_file(folder.file("i.dad"), std::string(100000, 'x'));
     },
     {"i"}, 10, error_line("Maximum of 50 Input Frequencies Exceeded"), {{"i.dad", "H\r\n"}}, {}},
};

TEST(HostileInput, EndsCleanly) {
    for (const HostileCase& c : hostile_cases) {
        TempDir folder;
        if (c.setup) c.setup(folder);
        const RunResult result = run_tonebins(folder.path(), c.words);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(visible(result.err), visible(c.err)) << c.name;
        for (const auto& [name, bytes] : c.files)
            EXPECT_EQ(visible(read_file(folder.file(name))), visible(bytes)) << c.name << ": " << name;
        for (const std::string& name : c.absent)
            EXPECT_FALSE(file_exists(folder.file(name))) << c.name << ": " << name;
    }
}

#ifdef TONEBINS_PLAN_BINARY
// tonebins-plan on bad input: one line that names the cause (and the
// file), status 2, and nothing written.
struct PlanHostileCase {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> words;
    std::string err;  // the first line of standard error
    std::vector<std::string> absent;
    std::vector<std::pair<std::string, std::string>> kept = {};  // name, bytes before and after
};

const std::string plan_set = "T\n999.0234375\n1500\n";

// The run's files, with links among them: each pair a link and its target.
std::function<void(const TempDir&)> files_and_links(std::vector<std::pair<std::string, std::string>> files,
                                                    std::vector<std::pair<std::string, std::string>> links) {
    return [=](const TempDir& folder) {
        for (const auto& [name, bytes] : files) write_file(folder.file(name), bytes);
        for (const auto& [link, target] : links) symlink(target.c_str(), folder.file(link).c_str());
    };
}

const PlanHostileCase plan_hostile_cases[] = {
    {"no tones", {}, {"search", "--tones", "0"}, "--tones: Value 0 not in range 1 to 50", {}},
    {"51 tones", {}, {"search", "--tones", "51"}, "--tones: Value 51 not in range 1 to 50", {}},
    {"a band upside down", {}, {"search", "--low", "100", "--high", "50"},
     "--low must be below --high", {}},
    {"a band beyond Nyquist", {}, {"search", "--high", "30000"},
     "--high 30000 lies beyond the Nyquist frequency, 24000 Hz", {}},
    {"a band from 0 Hz", {}, {"search", "--low", "0"},
     "--low: must be a finite number above 0, not 0", {}},
    {"an infinite rate", {}, {"search", "--rate", "inf"},
     "--rate: must be a finite number above 0, not inf", {}},
    {"a rate of nan", input("t.daf", "T\n1000\n"), {"check", "--rate", "nan", "t.daf"},
     "--rate: must be a finite number above 0, not nan", {}},
    {"a negative rate", {}, {"search", "--rate", "-48000"},
     "--rate: must be a finite number above 0, not -48000", {}},
    {"a guard beyond its range", input("t.daf", "T\n1000\n"), {"check", "--guard", "101", "t.daf"},
     "--guard: Value 101 not in range 0 to 100", {}},
    {"an order beyond its range", input("t.daf", "T\n1000\n"), {"check", "--im", "65536", "t.daf"},
     "--im: Value 65536 not in range 0 to 65535", {}},
    {"an IM order search does not take", {}, {"search", "--im", "21"},
     "--im: search takes IM orders up to 20", {}},
    {"a seed beyond 64 bits", {}, {"search", "--seed", "99999999999999999999"},
     "--seed: must be a whole number below 2^64, not 99999999999999999999", {}},
    {"an infinite tone", input("i.daf", "T\n1000\n" + std::string(400, '9') + "\n"),
     {"check", "i.daf"}, "i.daf: line 3: F2 is not a finite frequency (inf Hz)", {}},
    {"a tone beyond the spectrum", input("f.daf", "T\n30000\n"), {"check", "f.daf"},
     "f.daf: line 2: F1 at 30000 Hz lies beyond the last bin, 8191 at 23997.0703 Hz", {}},
    {"a missing tone file", {}, {"check", "missing.daf"},
     "missing.daf: cannot open: No such file or directory", {}},
    {"a directory as the tone file",
     [](const TempDir& folder) { mkdir(folder.file("d.daf").c_str(), 0700); }, {"check", "d.daf"},
     "d.daf: cannot open: Is a directory", {}},
    {"a line too long", input("l.daf", "T\n" + std::string(600, '1') + "\n"), {"check", "l.daf"},
     "l.daf: line 2: longer than 509 characters", {}},
    {"51 tone lines", input("m.daf", "T\n" + repeat(51, "1000\n")), {"check", "m.daf"},
     "m.daf: line 52: more than 50 frequencies", {}},
    {"an infinite target", input("t.daf", "T\n" + std::string(400, '9') + "\n"),
     {"search", "--targets", "t.daf", "-o", "out.daf"},
     "t.daf: line 2: F1 target inf Hz lies outside 0 to the Nyquist frequency, 24000 Hz",
     {"out.daf"}},
    {"a target beyond Nyquist", input("t.daf", "T\n100\n25000\n"), {"search", "--targets", "t.daf"},
     "t.daf: line 3: F2 target 25000 Hz lies outside 0 to the Nyquist frequency, 24000 Hz", {}},
    {"no targets", input("t.daf", "T\n"), {"search", "--targets", "t.daf"}, "t.daf: holds no targets",
     {}},
    {"an output in a missing folder", {}, {"search", "--tones", "3", "-o", "missing/out.daf"},
     "missing/out.daf: cannot write: No such file or directory", {"missing"}},
    {"an output that is a directory",
     [](const TempDir& folder) { mkdir(folder.file("out.daf").c_str(), 0700); },
     {"search", "--tones", "3", "-o", "out.daf"}, "out.daf: cannot write: Is a directory", {}},
    {"the current folder as the output", {}, {"search", "--tones", "3", "-o", "."},
     ".: cannot write: Is a directory", {}},
    {"an FFT length that is no power of two", input("t.daf", "T\n1000\n"), {"check", "--points", "1000", "t.daf"},
     "--points: must be a power of two from 256 to 16777216, not 1000", {}},
    {"an FFT length beyond 2^24", {}, {"search", "--points", "33554432"},
     "--points: must be a power of two from 256 to 16777216, not 33554432", {}},
    {"an order beyond all-tone mixing's", input("t.daf", "T\n1000\n"),
     {"check", "--mixing", "all", "--im", "8", "t.daf"},
     "--im: products of all tones go up to order 7, not 8; --mixing pairs goes up to 65535", {}},
    {"an order beyond what search takes of all tones", {}, {"search", "--mixing", "all", "--im", "6"},
     "--im: search takes IM orders up to 5 with --mixing all, not 6", {}},
    {"a settings record that does not parse", input("r.daf", "T [tonebins-plan: points=1000]\n1000\n"),
     {"check", "r.daf"}, "r.daf: line 1: the settings record: field points: 1000 is not a power of two from 256 to 16777216", {}},
    {"a settings record with a field it has not", input("r.daf", "T [tonebins-plan: colour=red]\n1000\n"),
     {"products", "r.daf"}, "r.daf: line 1: the settings record: field colour: no such field", {}},
    {"a tone beyond the last bin of a short FFT", input("h.daf", "T\n23950\n"), {"check", "--points", "256", "h.daf"},
     "h.daf: line 2: F1 at 23950 Hz lies beyond the last bin, 127 at 23812.5 Hz", {}},
    {"no tones", input("e.daf", "T\n"), {"check", "e.daf"}, "e.daf: holds no tones", {}},
    {"a lone CR", input("e.daf", "\r"), {"products", "e.daf"}, "e.daf: holds no tones", {}},
    {"a tone in bin 0", input("d.daf", "T\n1k\n"), {"check", "d.daf"},
     "d.daf: line 2: F1 at 1 Hz lies in bin 0, below half a bin (1.46484375 Hz): that is DC, not a tone", {}},
    {"a tone near no named one", input("t.daf", "T\n1000\n"), {"products", "--near", "2", "t.daf"},
     "--near 2: t.daf holds 1 tone", {}},
    {"an unknown option", {}, {"check", "--gaurd", "1", "t.daf"}, "unknown option --gaurd; did you mean --guard?", {}},
    {"an unknown command", {}, {"chek", "t.daf"}, "unknown command chek; did you mean check?", {}},
    {"--plot naming the tone set", input("victim.daf", plan_set),
     {"signal", "victim", "-o", "o.wav", "--plot", "victim.daf"}, "--plot: victim.daf does not end in .svg",
     {"o.wav"}, {{"victim.daf", plan_set}}},
    {"--phases-out naming a recording", files_and_links({{"t.daf", plan_set}, {"victim.wav", "RIFF"}}, {}),
     {"signal", "t", "-o", "o.wav", "--phases-out", "victim.wav"}, "--phases-out: victim.wav does not end in .csv",
     {"o.wav"}, {{"victim.wav", "RIFF"}}},
    {"--plot linked to the sound file", files_and_links({{"t.daf", plan_set}}, {{"p.svg", "o.wav"}}),
     {"signal", "t", "-o", "o.wav", "--plot", "p.svg"}, "--plot p.svg is -o o.wav, which this run also writes",
     {"o.wav"}, {}},
    {"--phases-out naming --phases-in",
     files_and_links({{"t.daf", plan_set}, {"p.csv", "tone,bin,frequency_hz,phase_rad\nF1,341,999,0\nF2,512,1500,0\n"}}, {}),
     {"signal", "t", "-o", "o.wav", "--phases-in", "p.csv", "--phases-out", "./p.csv"},
     "--phases-out ./p.csv is --phases-in p.csv, which this run reads", {"o.wav"},
     {{"p.csv", "tone,bin,frequency_hz,phase_rad\nF1,341,999,0\nF2,512,1500,0\n"}}},
    {"--centred naming the tone set", input("t.daf", plan_set), {"check", "t", "--centred", "t"},
     "--centred t.daf is the tone set t.daf, which this run reads", {}, {{"t.daf", plan_set}}},
    {"chart -o linked to its tone set", files_and_links({{"t.daf", plan_set}}, {{"c.svg", "t.daf"}}),
     {"chart", "t", "-o", "c.svg"}, "-o c.svg is the tone set t.daf, which this run reads", {}, {{"t.daf", plan_set}}},
    {"search -o naming its targets", input("t.daf", "T\n1000\n"), {"search", "--targets", "t.daf", "-o", "t"},
     "-o t.daf is --targets t.daf, which this run reads", {}, {{"t.daf", "T\n1000\n"}}},
    {"a settings record not closed", input("r.daf", "T [tonebins-plan: guard=1\n1000\n"), {"check", "r.daf"},
     "r.daf: line 1: the settings record: not closed: a record ends its line with ]", {}},
    {"a NUL inside the settings record", input("r.daf", std::string("T [tonebins-plan: guard=1") + '\0' + "]\n1000\n"),
     {"products", "r.daf"}, "r.daf: line 1: the settings record: holds a NUL byte", {}},
    {"two settings records", input("r.daf", "T [tonebins-plan: guard=0] [tonebins-plan: guard=1]\n1000\n"),
     {"check", "r.daf"}, "r.daf: line 1: the settings record: given twice: a title line holds one record", {}},
    {"an empty .dad", input("e.dad", ""), {"chart", "e.dad"},
     "e.dad: is empty, without the title line a .dad table begins with", {"e.dad.svg"}},
    {"a negative tone in check", input("n.daf", "T\n-1000\n"), {"check", "n.daf"},
     "n.daf: line 2: F1 at -1000 Hz lies below 0 Hz: a negative frequency is not a tone", {}},
    {"a negative tone in products", input("n.daf", "T\n1000\n-999.0234375\n"), {"products", "n.daf"},
     "n.daf: line 3: F2 at -999.023438 Hz lies below 0 Hz: a negative frequency is not a tone", {}},
    {"a negative tone in chart", input("n.daf", "T\n-1000\n"), {"chart", "n.daf"},
     "n.daf: line 2: F1 at -1000 Hz lies below 0 Hz: a negative frequency is not a tone", {"n.svg"}},
    {"a negative tone in signal", input("n.daf", "T\n-1000\n"), {"signal", "n.daf", "-o", "n.wav"},
     "n.daf: line 2: F1 at -1000 Hz lies below 0 Hz: a negative frequency is not a tone", {"n.wav"}},
    {"a chart at a rate whose bins are no normal double", input("t.daf", plan_set),
     {"chart", "--rate", "1e-320", "t.daf"},
     "a rate of 1e-320 Hz over 16384 points makes bins of 6.10351563e-325 Hz, too narrow to draw: a chart "
     "takes bins of 2.22507386e-308 Hz or more",
     {"t.svg"}},
    {"a chart at a rate beyond the doubles", input("t.daf", "T [tonebins-plan: rate=1e309 points=256]\n1e307\n"),
     {"chart", "t.daf"},
     "a rate of 1e+309 Hz over 256 points is too high to draw: a chart's frequencies are doubles, up to "
     "8.98846567e+307 Hz at the Nyquist frequency",
     {"t.svg"}},
    {"a signal at a rate beyond the doubles", input("t.daf", "T [tonebins-plan: rate=1e309 points=256]\n1e307\n"),
     {"signal", "t.daf", "-o", "t.wav"},
     "t.daf: its rate is no finite double above 0: a signal is made in doubles, at rates below 1.8e308 Hz",
     {"t.wav"}},
    {"a .daf in UTF-16", input("u.daf", std::string("\xff\xfeT\0\n\0" "1\0" "0\0" "0\0" "0\0\n\0", 16)),
     {"check", "u.daf"}, "u.daf: is UTF-16 text, which reads as no tones: save it as UTF-8 or ASCII", {}},
    {"a .daf with lone-CR line ends", input("c.daf", "T\r1000\r1500\r"), {"check", "c.daf"},
     "c.daf: its lines end in a lone CR (as on classic Mac OS), which ends no line here, so all is the title "
     "and no tone is read: end them in LF or CR LF",
     {}},
    {"analyze --chart linked to the recording", files_and_links({{"p.daf", plan_set}, {"r.wav", "RIFF"}}, {{"c.svg", "r.wav"}}),
     {"analyze", "r.wav", "p.daf", "--chart", "c.svg"}, "--chart c.svg is the recording r.wav, which this run reads",
     {}, {{"r.wav", "RIFF"}}},
    {"a negative tone in analyze", files_and_links({{"n.daf", "T\n-1000\n"}, {"r.wav", "RIFF"}}, {}),
     {"analyze", "r.wav", "n.daf"}, "n.daf: line 2: F1 at -1000 Hz lies below 0 Hz: a negative frequency is not a tone",
     {}},
    {"standard input as the recording", input("p.daf", plan_set), {"analyze", "-", "p.daf"},
     "-: cannot seek: analyze reads a file, not standard input", {}},
    {"a FIFO as the recording",
     [](const TempDir& folder) {
         write_file(folder.file("p.daf"), plan_set);
         mkfifo(folder.file("r.wav").c_str(), 0600);
     },
     {"analyze", "r.wav", "p.daf"}, "r.wav: cannot seek: analyze reads a file", {}},
    {"a folder as the recording",
     [](const TempDir& folder) {
         write_file(folder.file("p.daf"), plan_set);
         mkdir(folder.file("r.wav").c_str(), 0700);
     },
     {"analyze", "r.wav", "p.daf"}, "r.wav: cannot be read as audio: Is a directory", {}},
    {"an optimiser's effort of 0", input("t.daf", plan_set), {"signal", "t.daf", "-o", "t.wav", "--effort", "0"},
     "--effort: Value 0 not in range 1 to 4294967296", {"t.wav"}},
    {"a recording that is not audio",
     [](const TempDir& folder) {
         write_file(folder.file("x.wav"), "not audio at all");
         write_file(folder.file("p.daf"), "T\n2000.9765625\n");
     },
     {"analyze", "x.wav", "p.daf"}, "x.wav: cannot be read as audio: Format not recognised.", {}},
};

TEST(HostileInput, PlanRefusesBadInput) {
    for (const PlanHostileCase& c : plan_hostile_cases) {
        TempDir folder;
        if (c.setup) c.setup(folder);
        const RunResult result = run_plan(folder.path(), c.words);
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "tonebins-plan: " + c.err) << c.name;
        for (const std::string& name : c.absent)
            EXPECT_FALSE(file_exists(folder.file(name))) << c.name << ": " << name;
        for (const auto& [name, bytes] : c.kept)
            EXPECT_EQ(visible(read_file(folder.file(name))), visible(bytes)) << c.name << ": " << name;
        // No temporary file is left beside an output either.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename().string().find(".daf."), std::string::npos)
                << c.name << ": " << entry.path();
    }
}
#endif

#ifdef TONEBINS_PLAN_BINARY
// What a NUL byte hides in a tone line is said, as trailing text is: the
// run goes on with what was read.
TEST(HostileInput, PlanNotesWhatANulHides) {
    TempDir folder;
    write_file(folder.file("z.daf"), std::string("T\n999.0234375") + '\0' + "junk\n" + '\0' + "\n1500\n");
    const RunResult result = run_plan(folder.path(), {"check", "z.daf"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "tonebins-plan: note: z.daf: line 2: a NUL byte ends the line's text after '999.0234375'; the rest "
              "of the line is not read\n"
              "tonebins-plan: note: z.daf: line 3: begins with a NUL byte, which ends the tones: no line from "
              "here on is read\n");
}
#endif

// As root the program runs as nobody here, so that the permission counts.
TEST(HostileInput, UnreadableInput) {
    TempDir folder;
    chmod(folder.path().c_str(), 0777);
    write_file(folder.file("locked.daf"), "H\n1000\n");
    chmod(folder.file("locked.daf").c_str(), 0);
    const RunResult result = run_tonebins(folder.path(), {"locked"}, "tonebins", true);
    if (result.status == 122 || result.status == 123)
        GTEST_SKIP() << "the user nobody cannot run the built program here";
    EXPECT_EQ(result.status, 14);
    EXPECT_EQ(result.err, error_line("cannot open input file"));
    EXPECT_FALSE(file_exists(folder.file("locked.dad")));
}

}  // namespace
