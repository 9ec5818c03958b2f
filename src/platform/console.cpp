#include "platform/console.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

FILE* output_stream = nullptr;
FILE* error_stream = nullptr;
// The cause of the first failed write to standard output, taken at once:
// by the close, errno may tell of something else.
int output_failure = 0;
bool output_written = false;

}  // namespace

void print_out(std::string_view text) { write_out(text); }

bool write_out(std::string_view text) {
    FILE* stream = output_stream ? output_stream : stdout;
    if (stream == stdout && !text.empty()) output_written = true;
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size()) return true;
    if (stream == stdout && output_failure == 0) output_failure = errno != 0 ? errno : EIO;
    return false;
}

bool flush_out() {
    FILE* stream = output_stream ? output_stream : stdout;
    if (std::fflush(stream) == 0) return true;
    if (stream == stdout && output_failure == 0) output_failure = errno != 0 ? errno : EIO;
    return false;
}

bool close_standard_output(std::string& error) {
    int cause = output_failure;
    const bool failed_before = std::ferror(stdout) != 0;
    if (std::fflush(stdout) != 0 && cause == 0) cause = errno;
    if (failed_before && cause == 0) cause = EIO;
    // A standard output closed before the run began fails its close with
    // EBADF; that is a failure only when something was to be written.
    if (std::fclose(stdout) != 0 && cause == 0 && (errno != EBADF || output_written)) cause = errno;
    if (cause == 0) return true;
    error = std::strerror(cause);
    return false;
}


void print_err(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), error_stream ? error_stream : stderr);
}

void flush_errors() { std::fflush(error_stream ? error_stream : stderr); }

void buffer_standard_output() {
    if (!isatty(fileno(stdout))) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

void redirect_output(FILE* stream) { output_stream = stream; }

void redirect_errors(FILE* stream) { error_stream = stream; }

bool is_terminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

bool locale_is_utf8() {
    const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return false;
    const char* codeset = nl_langinfo_l(CODESET, user);
    const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    freelocale(user);
    return utf8;
}
