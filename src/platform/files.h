// Opening, writing and closing files, with every failure seen.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Where the ending of name begins: at the last dot of its last part, the
// part after the last slash ("v1.2/set" has none, "../set.daf" its
// ".daf"); npos when that part holds no dot.
size_t ending_position(std::string_view name);

// A file open for reading, closed when it goes.
class InputFile {
public:
    InputFile() = default;
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens name for reading, in binary: the reader applies its own text
    // rules.  False when it cannot be opened, or when it names a directory,
    // which opens on some systems but holds no text; errno then tells why.
    bool open(const std::string& name);
    void close();
    std::FILE* stream() const { return file_; }

    // True when name exists and is the very file open here.
    bool is_same_file(const std::string& name) const;

private:
    std::FILE* file_ = nullptr;
};

// A file open for writing, created if missing and emptied if present.
class OutputFile {
public:
    OutputFile() = default;
    // Closes a file still open, as close does, without a word on failure:
    // whatever was written stays in it.
    ~OutputFile() { close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& name);
    // Buffered: a failure may show only at close.
    void write(std::string_view bytes);
    // Flushes and closes.  False when any write, the flush or the close
    // failed.
    bool close();

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// Writes bytes to name through a temporary file in the same folder, renamed
// over name once everything is written, flushed and closed, so that an old
// file is never left half-written and a failed write leaves nothing.  The
// new file takes the old one's permissions, or the usual ones for a new
// file.  False when any step fails, with the cause (the system's text) in
// error; the temporary file is then removed.
bool replace_file(const std::string& name, std::string_view bytes, std::string& error);

// True when name is an existing folder, which no file can replace.
bool is_folder(const std::string& name);

// Whether a file can be created beside name, in its folder, as
// replace_file will; false with the cause in error.
bool can_create_beside(const std::string& name, std::string& error);

// A new file that takes name's place only once it is complete, for a writer
// that needs a descriptor of its own (a sound file library): a temporary
// file made by mkstemp in name's folder, renamed over name by commit.
// Dropped without a commit, or on a failed commit, the temporary file is
// removed, so a failed write leaves nothing behind.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() { discard(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // False with the cause (the system's text) in error.
    bool create(const std::string& name, std::string& error);
    // Open for reading and writing, from the start of the file.
    int descriptor() const { return descriptor_; }
    // Writes all of bytes at the descriptor's position; false with the
    // cause in error.
    bool write(std::string_view bytes, std::string& error);

    // Gives the file the old one's permissions, or the usual ones for a
    // new file, flushes it to the disk, closes it and renames it over name.
    // False with the cause in error; the temporary file is then removed.
    bool commit(std::string& error);
    void discard();

private:
    std::string name_;
    std::string temporary_;
    int descriptor_ = -1;
};
