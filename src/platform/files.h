// Opening, writing and closing files, with every failure seen.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/signals.h"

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

// Every output is written by one rule, whatever its name holds:
//   - a regular file, or no file, is made anew under a temporary name in
//     the same folder, NAME.XXXXXX, and renamed over NAME once everything
//     is written, flushed and closed, so that a partial file never carries
//     the final name and a failed write leaves the old file as it was; the
//     new file takes the old one's permissions, or the usual ones for a
//     new file;
//   - a symbolic link is followed, link after link: the file it leads to
//     is written by this rule, and the link stays;
//   - a file that exists and is no regular file (a device, a FIFO) is
//     written in place, opened for writing as it stands, as cp and
//     sort -o write it: no rename can put a file there without taking the
//     device's or the FIFO's place.  A FIFO's open waits for a reader;
//   - a folder is refused (EISDIR).
// The temporary names are held in the table of platform/signals.h while
// the files exist.

// Writes bytes to name by that rule.  False when any step fails, with the
// cause (the system's text) in error; a temporary file is then removed.
bool replace_file(const std::string& name, std::string_view bytes, std::string& error);

// True when name is an existing folder, which no file can replace.
bool is_folder(const std::string& name);

// Whether name can be written by that rule, checked before a long run
// that writes it at the end: a file can be made beside it (or beside its
// link's end), or, for a device or a FIFO, it can be opened for writing;
// false with the cause in error.
bool can_create_beside(const std::string& name, std::string& error);

// Whether two names reach the same file: by device and inode when both
// exist (links followed), else by where writing them would land, each
// link followed, the folder made absolute with its own links resolved and
// the path made normal ("a/./b", "a/x/../b" and "$PWD/a/b" are "a/b").
bool names_same_file(const std::string& a, const std::string& b);

// A new file that takes name's place only once it is complete, by the
// rule above, for a writer that needs a descriptor of its own (a sound
// file library, which may seek): a temporary file made by mkstemp in
// name's folder, renamed over name by commit.  For a device or a FIFO the
// temporary file has no name at all (made in $TMPDIR, or /tmp, and
// unlinked at once, so that nothing can be left of it) and commit copies
// its bytes in.  Dropped without a commit, or on a failed commit, the
// temporary file is removed, so a failed write leaves nothing behind.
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
    // new file, flushes it to the disk, closes it and renames it over name
    // (or copies it into the device or FIFO).  False with the cause in
    // error; the temporary file is then removed.
    bool commit(std::string& error);
    void discard();

private:
    std::string target_;     // where the bytes go: name, or its link's end
    std::string temporary_;  // its name, or "" for one without a name
    bool in_place_ = false;
    int descriptor_ = -1;
    TemporaryName held_;
};
