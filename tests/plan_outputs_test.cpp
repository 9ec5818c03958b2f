// What tonebins-plan's outputs do to what their names hold, run through the
// built program in a scratch folder: a link is followed and stays, a FIFO
// or a device is written in place and stays, a signal leaves no temporary
// file behind, and a standard output that cannot be written fails the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

// Two tones on bin centres of the default plan, and a short recording of
// them for analyze.
class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(folder.file("set.daf"), "T\n999.0234375\n1500\n");
        const RunResult made =
            run_plan(folder.path(), {"signal", "set.daf", "--periods", "3", "--phases", "zero", "-o", "rec.wav"});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Every entry of the folder and of its subfolders.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            names.push_back(std::filesystem::relative(entry.path(), folder.path()).string());
        return names;
    }

    TempDir folder;
};

// A command writing one output, named by the word "OUT", and how its
// bytes begin.
struct OutputCase {
    const char* name;
    std::vector<std::string> words;
    const char* output;  // what OUT stands for
    const char* begins;
};

const OutputCase output_cases[] = {
    {"check --centred", {"check", "set.daf", "--centred", "OUT"}, "c.daf", "T [tonebins-plan: rate=48000"},
    {"search -o", {"search", "--tones", "2", "--low", "1000", "--high", "2000", "--time-limit", "2", "-o", "OUT"},
     "s.daf", "tonebins-plan search: 2 tones"},
    {"chart -o", {"chart", "set.daf", "-o", "OUT"}, "c.svg", "<?xml"},
    {"signal -o", {"signal", "set.daf", "--periods", "2", "--phases", "zero", "-o", "OUT"}, "s.wav", "RIFF"},
    {"signal --phases-out",
     {"signal", "set.daf", "--periods", "2", "--phases", "zero", "-o", "s.wav", "--phases-out", "OUT"}, "p.csv",
     "tone,bin,frequency_hz,phase_rad\nF1,341,"},
    {"signal --plot", {"signal", "set.daf", "--periods", "2", "--phases", "zero", "-o", "s.wav", "--plot", "OUT"},
     "p.svg", "<?xml"},
    {"analyze --chart", {"analyze", "rec.wav", "set.daf", "--chart", "OUT"}, "a.svg", "<?xml"},
};

std::vector<std::string> with_output(std::vector<std::string> words, const std::string& output) {
    for (std::string& word : words)
        if (word == "OUT") word = output;
    return words;
}

// A temporary file's name: an output's, a dot and six more characters.
bool is_temporary(const std::string& entry) {
    if (entry.size() < 11 || entry[entry.size() - 7] != '.') return false;
    const std::string output = entry.substr(entry.size() - 11, 4);
    return output == ".daf" || output == ".svg" || output == ".wav" || output == ".csv";
}

bool is_link(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

mode_t kind_of(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// A link is followed to its end, whether that exists or not: the file
// there takes the new bytes and the link stays as it was.
TEST_F(Outputs, LinksAreFollowedAndStay) {
    ASSERT_EQ(mkdir(folder.file("real").c_str(), 0700), 0);
    for (const OutputCase& c : output_cases)
        for (const bool target_exists : {true, false}) {
            const std::string target = std::string("real/") + c.output;
            std::filesystem::remove(folder.file(target));
            if (target_exists) write_file(folder.file(target), "old bytes, longer than none of the new ones");
            const std::string link = std::string("link.") + c.output;
            std::filesystem::remove(folder.file(link));
            ASSERT_EQ(symlink(target.c_str(), folder.file(link).c_str()), 0);
            const RunResult result = run_plan(folder.path(), with_output(c.words, link));
            const std::string where = std::string(c.name) + (target_exists ? ", to a file" : ", dangling");
            EXPECT_EQ(result.status, 0) << where << ": " << result.err;
            EXPECT_TRUE(is_link(folder.file(link))) << where;
            EXPECT_EQ(read_file(folder.file(target)).rfind(c.begins, 0), 0u) << where;
            for (const std::string& entry : entries())
                EXPECT_FALSE(is_temporary(entry)) << where << ": " << entry;
        }
}

// Reads a FIFO on a thread of its own while the program writes it, until
// the writer has come and gone, or the run is over without one.  Opened at
// once without waiting, so that a program that puts a file in the FIFO's
// place instead leaves nothing blocked.
class FifoReader {
public:
    explicit FifoReader(const std::string& path)
        : descriptor_(open(path.c_str(), O_RDONLY | O_NONBLOCK)), thread_([this] { read_all(); }) {}
    ~FifoReader() {
        if (thread_.joinable()) finish();
    }
    std::string finish() {
        done_ = true;
        thread_.join();
        if (descriptor_ >= 0) close(descriptor_);
        return bytes_;
    }

private:
    void read_all() {
        while (descriptor_ >= 0) {
            pollfd ready{descriptor_, POLLIN, 0};
            const int events = poll(&ready, 1, 10);
            if (events == 0 && done_) return;
            if (events <= 0) continue;
            char buffer[1 << 14];
            const ssize_t got = read(descriptor_, buffer, sizeof buffer);
            if (got > 0) bytes_.append(buffer, static_cast<size_t>(got));
            // POLLHUP comes only once a writer has come and gone.
            if (got <= 0 && (ready.revents & POLLHUP)) return;
        }
    }

    int descriptor_;
    std::atomic<bool> done_{false};
    std::string bytes_;
    std::thread thread_;
};

// A FIFO is written in place, as cp and sort -o write it, and stays a FIFO.
TEST_F(Outputs, FifosAreWrittenInPlace) {
    for (const OutputCase& c : output_cases) {
        const std::string fifo = std::string("fifo.") + c.output;
        ASSERT_EQ(mkfifo(folder.file(fifo).c_str(), 0600), 0) << c.name;
        FifoReader reader(folder.file(fifo));
        const RunResult result = run_plan(folder.path(), with_output(c.words, fifo));
        const std::string bytes = reader.finish();
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(bytes.rfind(c.begins, 0), 0u) << c.name;
        EXPECT_EQ(kind_of(folder.file(fifo)), static_cast<mode_t>(S_IFIFO)) << c.name;
    }
}

// A device node, made here only where the tests run as root: the null
// device takes the bytes and stays a device; the full one fails the run,
// naming the file, and stays too.
TEST_F(Outputs, DevicesAreWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
    ASSERT_EQ(mknod(folder.file("null.svg").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(folder.file("full.csv").c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
    const RunResult drawn = run_plan(folder.path(), {"chart", "set.daf", "-o", "null.svg"});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(kind_of(folder.file("null.svg")), static_cast<mode_t>(S_IFCHR));
    const RunResult full = run_plan(folder.path(), {"signal", "set.daf", "--periods", "2", "--phases", "zero", "-o",
                                                    "s.wav", "--phases-out", "full.csv"});
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "tonebins-plan: full.csv: cannot write: No space left on device\n");
    EXPECT_EQ(kind_of(folder.file("full.csv")), static_cast<mode_t>(S_IFCHR));
    // All or none: the sound file did not take its name either.
    EXPECT_FALSE(file_exists(folder.file("s.wav")));
}

// SIGINT, SIGTERM and SIGHUP while signal writes: its temporary sound file
// goes, and the run ends by the signal itself.  The phases go to a FIFO
// that nobody reads, so the run waits there with the sound file written
// under its temporary name, and the signal always finds it.
TEST_F(Outputs, SignalsLeaveNoTemporaryFile) {
    ASSERT_EQ(mkfifo(folder.file("stuck.csv").c_str(), 0600), 0);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        PlanProcess run(folder.path(), {"signal", "set.daf", "--periods", "40", "--phases", "zero", "-o", "sig.wav",
                                        "--phases-out", "stuck.csv"});
        bool seen = false;
        for (int wait = 0; wait < 10000 && !seen; ++wait) {
            for (const std::string& entry : entries()) seen = seen || entry.rfind("sig.wav.", 0) == 0;
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(seen) << "no temporary file appeared, signal " << number;
        kill(run.pid(), number);
        const RunResult result = run.wait();
        EXPECT_EQ(result.status, 128 + number) << result.err;
        for (const std::string& entry : entries())
            EXPECT_TRUE(entry == "set.daf" || entry == "rec.wav" || entry == "stuck.csv")
                << "signal " << number << " left " << entry;
    }
}

// A report that cannot be written is a failure, whatever the run found:
// status 2 and one line that says so.  chart prints nothing, and ends well.
TEST_F(Outputs, StandardOutputThatCannotBeWritten) {
    const struct {
        std::vector<std::string> words;
        int status;
    } runs[] = {
        {{"check", "set.daf"}, 2},
        {{"check", "--format", "json", "set.daf"}, 2},
        {{"products", "set.daf"}, 2},
        {{"search", "--tones", "2", "--low", "1000", "--high", "2000", "--time-limit", "1"}, 2},
        {{"analyze", "rec.wav", "set.daf"}, 2},
        {{"signal", "set.daf", "--periods", "2", "--phases", "zero", "-o", "s.wav"}, 2},
        {{"--help"}, 2},
        {{"chart", "set.daf"}, 0},
    };
    for (const auto& run : runs) {
        PlanProcess process(folder.path(), run.words, "/dev/full");
        const RunResult result = process.wait();
        EXPECT_EQ(result.status, run.status) << run.words.front();
        EXPECT_EQ(result.err, run.status == 0 ? ""
                                              : "tonebins-plan: standard output: cannot write: No space left on device\n")
            << run.words.front();
    }
}

}  // namespace
