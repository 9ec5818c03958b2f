#include "platform/console.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstring>

namespace {

FILE* output_stream = nullptr;
FILE* error_stream = nullptr;

}  // namespace

void print_out(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), output_stream ? output_stream : stdout);
}

bool write_out(std::string_view text) {
    FILE* stream = output_stream ? output_stream : stdout;
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool flush_out() { return std::fflush(output_stream ? output_stream : stdout) == 0; }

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
