/*
 * Captures what code under test prints, runs the built programs as child processes and supplies
 * temporary folders and text helpers. In-process output goes through capture into memory streams.
 * For a child, start_program sends its output to files, wait_program turns its end into a status,
 * and the files are read only after that. run_program does these steps in one call, while
 * PlanProcess separates start and wait so that a test can act in between. The choice of lanes
 * comes from the environment and is checked once before the tests.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cli/console_trace.h"
#include "platform/console.h"

namespace {

// A stream into memory, read back as a string when closed.
struct MemoryStream {
    char* buffer = nullptr;
    size_t size = 0;
    // Must stay declared after buffer and size: members are initialised in order, and their
    // initialisers would otherwise overwrite what open_memstream stored.
    FILE* stream = open_memstream(&buffer, &size);
    std::string close() {
        // buffer and size are final only once the stream is closed. The memory then belongs to the
        // caller, hence the free after the copy.
        std::fclose(stream);
        std::string text(buffer, size);
        std::free(buffer);
        return text;
    }
};

}  // namespace

Captured capture(const std::function<void()>& body) {
    MemoryStream out, err;
    redirect_output(out.stream);
    redirect_errors(err.stream);
    body();
    // The console lets go of both streams before they are closed, so it is not left holding a
    // closed one.
    redirect_output(nullptr);
    redirect_errors(nullptr);
    const std::string out_text = out.close();
    return {out_text, err.close()};
}

TracedRun traced_run(Generator generator, const Settings& settings,
                     const std::vector<long double>& frequencies, unsigned threads) {
    TracedRun run;
    ConsoleTrace trace;
    const RunOptions options = test_options(threads);
    // Only standard output is kept as the trace; what the run writes to the error stream is
    // dropped.
    run.trace = capture([&] { run.result = generator(settings, frequencies, &trace, options); }).out;
    return run;
}

namespace {

const char* lanes_variable() { return std::getenv("TONEBINS_LANES"); }

}  // namespace

Lanes lanes_under_test() {
    const char* name = lanes_variable();
    // An unknown name falls back to the best way here; check_lanes_under_test is what reports it.
    return name != nullptr ? lanes_named(name).value_or(Lanes::best) : Lanes::best;
}

RunOptions test_options(unsigned threads) { return {threads, lanes_under_test()}; }

// known tells whether the name is valid, runs whether this processor can use it. An unset variable
// passes both.
LanesCheck check_lanes_under_test() {
    const char* name = lanes_variable();
    if (name == nullptr) return {true, true, ""};
    const std::string setting = std::string("TONEBINS_LANES=") + name;
    if (!lanes_named(name)) return {false, false, setting + " names no way: portable, avx2 or avx512"};
    if (!lanes_supported(lanes_under_test()))
        return {true, false, setting + ", which this processor lacks"};
    return {true, true, ""};
}

namespace {

// The check of the lanes under test, once for the whole program: a run
// that forces a way must not pass, test by test, on another one.
class LanesUnderTest : public testing::Environment {
public:
    void SetUp() override {
        const LanesCheck check = check_lanes_under_test();
        // A fatal failure in an environment's SetUp keeps the tests from running and fails the
        // program; a skip passes over them without a failure.
        if (!check.known) FAIL() << check.message;
        if (!check.runs) GTEST_SKIP() << check.message;
    }
};

// The variable exists for its initialiser, which registers the check before main starts.
// GoogleTest owns the object and deletes it.
[[maybe_unused]] testing::Environment* const lanes_under_test_environment =
    testing::AddGlobalTestEnvironment(new LanesUnderTest);

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tonebins.XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name only after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Give back any permission a test took away, so that all can be removed.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        chmod(entry.path().c_str(), 0700);
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

namespace {

// A program started in folder, its standard input /dev/null and its
// standard output and error captured in files (standard output in out
// when given), the signals a test sends at their default action.
pid_t start_program(const std::string& program, const std::string& folder, const std::vector<std::string>& words,
                    const std::string& argv0, bool as_nobody, const char* locale, const std::string& out_path,
                    const std::string& err_path) {
    // The user nobody may not reach the build folder, so it runs a copy in
    // the folder of the run, which the test has opened to everyone.
    const bool drop_root = as_nobody && geteuid() == 0;
    std::string binary = program;
    if (drop_root) {
        binary = folder + "/program.bin";
        // Overwriting lets several runs share one folder.
        std::filesystem::copy_file(program, binary,
                                   std::filesystem::copy_options::overwrite_existing);
        chmod(binary.c_str(), 0755);
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The files are opened before chdir, so relative paths keep their meaning, and before root
        // is dropped, as nobody might not be able to create them.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null_in = open("/dev/null", O_RDONLY);
        // Statuses 120 to 123 tell a failed start from the program's own end: folder, files, exec
        // and change of user. _exit leaves out the exit handlers and stdio buffers copied from the
        // test process.
        if (out < 0 || err < 0 || null_in < 0) _exit(121);
        if (chdir(folder.c_str()) != 0) _exit(120);
        dup2(null_in, 0);
        dup2(out, 1);
        dup2(err, 2);
        constexpr uid_t nobody = 65534;
        // The group goes first: once the user is nobody, the process may no longer change it.
        if (drop_root && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(123);
        if (locale != nullptr) setenv("LC_ALL", locale, 1);
        // A test run in the background of a shell inherits SIGINT ignored.
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(argv0.c_str()));
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        // Returns only on failure, so the line after it is reached only when the program did not
        // start.
        execv(binary.c_str(), argv.data());
        _exit(122);
    }
    return child;
}

int wait_program(pid_t child) {
    int wait_status = 0;
    // A signal may interrupt the wait without the child having ended, so it is tried again.
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal gives 128 plus its number, as in a shell: SIGINT, 2, gives 130.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

RunResult run_program(const std::string& program, const std::string& folder,
                      const std::vector<std::string>& words, const std::string& argv0,
                      bool as_nobody, const char* locale = nullptr) {
    // A folder of its own keeps the captured files out of the folder the test may inspect. It is
    // removed on return, after both have been read.
    TempDir capture_dir;
    const std::string out_path = capture_dir.file("out");
    const std::string err_path = capture_dir.file("err");
    const int status = wait_program(
        start_program(program, folder, words, argv0, as_nobody, locale, out_path, err_path));
    return {read_file(out_path), read_file(err_path), status};
}

}  // namespace

RunResult run_tonebins(const std::string& folder, const std::vector<std::string>& words,
                       const std::string& argv0, bool as_nobody) {
    return run_program(TONEBINS_BINARY, folder, words, argv0, as_nobody);
}

#ifdef TONEBINS_PLAN_BINARY
RunResult run_plan(const std::string& folder, const std::vector<std::string>& words, const char* locale) {
    return run_program(TONEBINS_PLAN_BINARY, folder, words, "tonebins-plan", false, locale);
}
#endif

#ifdef TONEBINS_PLAN_BINARY
// Both paths are taken from capture_, so it has to be constructed before them.
PlanProcess::PlanProcess(const std::string& folder, const std::vector<std::string>& words, const std::string& out)
    : out_path_(out.empty() ? capture_.file("out") : out), err_path_(capture_.file("err")) {
    pid_ = start_program(TONEBINS_PLAN_BINARY, folder, words, "tonebins-plan", false, "C.UTF-8", out_path_, err_path_);
}

PlanProcess::~PlanProcess() {
    // Waits for a program not yet waited for, without sending it a signal; it must therefore end
    // by itself or have been told to.
    if (pid_ > 0) wait();
}

RunResult PlanProcess::wait() {
    const int status = wait_program(pid_);
    // Marks the child as collected, so the destructor does not wait a second time.
    pid_ = -1;
    // A standard output of the test's choosing is not read back.
    const bool own = out_path_.rfind(capture_.path(), 0) == 0;
    return {own ? read_file(out_path_) : "", read_file(err_path_), status};
}
#endif

// The full stop is added here, so message comes without one: "no tones" from tonebins-plan gives a
// bell, a newline and "tonebins-plan: no tones." with its newline.
std::string error_line(const std::string& message, const std::string& name) {
    return "\a\n" + name + ": " + message + ".\n";
}

std::string repeat(int count, const std::string& line) {
    std::string text;
    text.reserve(line.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

// A newline is shown as \n and also breaks the line, which keeps long output readable. Other
// control and non-ASCII bytes become hex: a tab gives \x09.
std::string visible(const std::string& text) {
    std::string shown;
    for (const char raw : text) {
        // Where char is signed, bytes from 128 up would be negative, fall under c < 32 and print
        // as ffffffc3 instead of c3.
        const auto c = static_cast<unsigned char>(raw);
        if (c == '\n') shown += "\\n\n";
        else if (c == '\r') shown += "\\r";
        else if (c == '\a') shown += "\\a";
        else if (c < 32 || c >= 127) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            shown += code;
        } else shown += static_cast<char>(c);
    }
    return shown;
}
