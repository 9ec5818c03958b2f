#include "platform/text_stream.h"

#include <sys/stat.h>

namespace {

constexpr int ctrl_z = 0x1A;
// A larger buffer than stdio's default: a full .dad file is about 500 KB.
constexpr size_t write_buffer_size = 1 << 16;

}  // namespace

bool open_reader(TextReader& reader, const std::string& name) {
    reader = TextReader{};
    reader.file = std::fopen(name.c_str(), "rb");
    if (reader.file == nullptr) return false;
    struct stat info {};
    if (fstat(fileno(reader.file), &info) != 0 || S_ISDIR(info.st_mode)) {
        close_reader(reader);
        return false;
    }
    return true;
}

int read_char(TextReader& reader) {
    if (reader.at_end) return end_of_text;
    int c = std::getc(reader.file);
    if (c == EOF) {
        if (std::ferror(reader.file)) return read_error;
        reader.at_end = true;
        return end_of_text;
    }
    if (c == ctrl_z) {
        reader.at_end = true;
        return end_of_text;
    }
    if (c == '\r') {
        int next = std::getc(reader.file);
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, reader.file);
    }
    return c;
}

bool is_same_file(const TextReader& reader, const std::string& name) {
    struct stat opened {}, named {};
    if (fstat(fileno(reader.file), &opened) != 0) return false;
    if (stat(name.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool open_writer(TextWriter& writer, const std::string& name) {
    writer = TextWriter{};
    writer.file = std::fopen(name.c_str(), "w+b");
    if (writer.file == nullptr) return false;
    std::setvbuf(writer.file, nullptr, _IOFBF, write_buffer_size);
    return true;
}

void write_text(TextWriter& writer, std::string_view text) {
    while (!text.empty()) {
        const size_t line_end = text.find('\n');
        const std::string_view part = text.substr(0, line_end);
        if (std::fwrite(part.data(), 1, part.size(), writer.file) != part.size())
            writer.failed = true;
        if (line_end == std::string_view::npos) return;
        if (std::fwrite("\r\n", 1, 2, writer.file) != 2) writer.failed = true;
        text.remove_prefix(line_end + 1);
    }
}

bool close_writer(TextWriter& writer) {
    bool ok = !writer.failed;
    if (std::fflush(writer.file) != 0 || std::ferror(writer.file)) ok = false;
    if (std::fclose(writer.file) != 0) ok = false;
    writer.file = nullptr;
    return ok;
}

void close_reader(TextReader& reader) {
    if (reader.file != nullptr) std::fclose(reader.file);
    reader.file = nullptr;
}
