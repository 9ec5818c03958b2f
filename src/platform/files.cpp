#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

bool InputFile::open(const std::string& name) {
    close();
    file_ = std::fopen(name.c_str(), "rb");
    if (file_ == nullptr) return false;
    struct stat info {};
    if (fstat(fileno(file_), &info) != 0 || S_ISDIR(info.st_mode)) {
        close();
        errno = EISDIR;
        return false;
    }
    return true;
}

void InputFile::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

bool InputFile::is_same_file(const std::string& name) const {
    struct stat opened {}, named {};
    if (file_ == nullptr || fstat(fileno(file_), &opened) != 0) return false;
    if (stat(name.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool OutputFile::open(const std::string& name) {
    close();
    failed_ = false;
    // Stdio's own buffer: the table comes in pieces larger than it, which
    // go straight to the file.
    file_ = std::fopen(name.c_str(), "w+b");
    return file_ != nullptr;
}

void OutputFile::write(std::string_view bytes) {
    if (file_ == nullptr) {
        failed_ = true;
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
}

bool OutputFile::close() {
    if (file_ == nullptr) return !failed_;
    bool ok = !failed_;
    if (std::fflush(file_) != 0 || std::ferror(file_)) ok = false;
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    return ok;
}

namespace {

// The mode a new file gets: everything the umask allows of rw-rw-rw-.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Where writing name lands, and how.
struct Target {
    std::string path;       // name, or the end of its links
    bool in_place = false;  // an existing file that is no regular file
};

// The folder part of path, with its slash ("a/b" gives "a/", "b" gives "").
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Where name's links end, followed one by one as open follows them, to a
// file that need not exist (a dangling link is written where it points).
std::string end_of_links(const std::string& name) {
    constexpr int links_max = 40;  // Linux's own limit on a path's links
    std::string path = name;
    for (int hops = 0; hops < links_max; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<size_t>(length) == sizeof link) break;
        const std::string to(link, static_cast<size_t>(length));
        path = to.front() == '/' ? to : folder_of(path) + to;
    }
    return path;
}

// How writing name goes, by the rule of files.h.  False with the errno in
// cause: EISDIR for a folder, or why name cannot be looked at (ELOOP,
// EACCES).
bool target_of(const std::string& name, Target& target, int& cause) {
    struct stat info {};
    if (stat(name.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            cause = EISDIR;
            return false;
        }
        target.path = name;
        target.in_place = !S_ISREG(info.st_mode);
        if (target.in_place) return true;
        // A regular file is replaced where its links end.  A link that only
        // the kernel can follow (/dev/stdout to /proc/self/fd/1, to a file
        // that has since lost its name) leads nowhere to rename to: that
        // file is written in place.
        const std::string end = end_of_links(name);
        struct stat reached {};
        if (stat(end.c_str(), &reached) == 0 && reached.st_dev == info.st_dev && reached.st_ino == info.st_ino)
            target.path = end;
        else
            target.in_place = true;
        return true;
    }
    if (errno != ENOENT) {
        cause = errno;
        return false;
    }
    target.path = end_of_links(name);
    target.in_place = false;
    return true;
}

// A new file of a unique name beginning with prefix, made by mkstemp with
// its name in held before a signal can end the run; -1 with errno set.
int make_temporary(const std::string& prefix, std::string& temporary, TemporaryName& held) {
    temporary = prefix + "XXXXXX";
    const SignalsHeld quiet;
    const int descriptor = mkstemp(temporary.data());
    if (descriptor >= 0) held.hold(temporary);
    return descriptor;
}

// A file without a name, for bytes on their way to a device or a FIFO;
// -1 with the cause in error, which names the folder, not the output.
int make_unnamed(std::string& error) {
    const char* folder = std::getenv("TMPDIR");
    const std::string place = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    std::string temporary;
    TemporaryName held;
    const int descriptor = make_temporary(place + "/tonebins-plan.", temporary, held);
    if (descriptor < 0) {
        error = std::string(std::strerror(errno)) + " (gathering its bytes in " + place + ", $TMPDIR)";
        return -1;
    }
    const SignalsHeld quiet;
    ::unlink(temporary.c_str());
    held.release();
    return descriptor;
}

// Opens an existing device or FIFO for writing, as it stands.
int open_in_place(const std::string& path) {
    for (;;) {
        // O_TRUNC empties a regular file reached in place; a device and a FIFO
        // ignore it.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (descriptor >= 0 || errno != EINTR) return descriptor;
    }
}

bool write_in_place(const std::string& path, std::string_view bytes, std::string& error) {
    const int descriptor = open_in_place(path);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = write_all(descriptor, bytes);
    int cause = errno;
    if (::close(descriptor) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (!ok) error = std::strerror(cause);
    return ok;
}

// Removes a temporary file and its name from the table, together.
void remove_temporary(const std::string& temporary, TemporaryName& held) {
    const SignalsHeld quiet;
    ::unlink(temporary.c_str());
    held.release();
}

// Renames a complete temporary file over its target, its name leaving the
// table with it.
bool rename_temporary(const std::string& temporary, const std::string& target, TemporaryName& held) {
    const SignalsHeld quiet;
    const bool renamed = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (renamed) held.release();
    return renamed;
}

// Where writing name would land, as a path to compare: the folder made
// absolute through its links, the rest as written, made normal.
std::string landing_path(const std::string& name) {
    Target target;
    int cause = 0;
    const std::string path = target_of(name, target, cause) ? target.path : name;
    const std::string folder = folder_of(path);
    const std::string leaf = path.substr(folder.size());
    char resolved[PATH_MAX];
    if (realpath(folder.empty() ? "." : folder.c_str(), resolved) != nullptr)
        return (std::filesystem::path(resolved) / leaf).lexically_normal().string();
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

}  // namespace

bool replace_file(const std::string& name, std::string_view bytes, std::string& error) {
    Target target;
    int cause = 0;
    if (!target_of(name, target, cause)) {
        error = std::strerror(cause);
        return false;
    }
    if (target.in_place) return write_in_place(target.path, bytes, error);
    std::string temporary;
    TemporaryName held;
    const int descriptor = make_temporary(target.path + ".", temporary, held);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat old {};
    const mode_t mode = stat(target.path.c_str(), &old) == 0 ? (old.st_mode & 07777) : new_file_mode();
    bool ok = fchmod(descriptor, mode) == 0 && write_all(descriptor, bytes) && fsync(descriptor) == 0;
    cause = errno;
    if (::close(descriptor) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (ok && !rename_temporary(temporary, target.path, held)) {
        ok = false;
        cause = errno;
    }
    if (!ok) {
        remove_temporary(temporary, held);
        error = std::strerror(cause);
    }
    return ok;
}

bool can_create_beside(const std::string& name, std::string& error) {
    Target target;
    int cause = 0;
    if (!target_of(name, target, cause)) {
        error = std::strerror(cause);
        return false;
    }
    if (target.in_place) {
        // Opening a FIFO would wait for its reader: its permission is asked.
        if (access(target.path.c_str(), W_OK) == 0) return true;
        error = std::strerror(errno);
        return false;
    }
    std::string temporary;
    TemporaryName held;
    const int descriptor = make_temporary(target.path + ".", temporary, held);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::close(descriptor);
    remove_temporary(temporary, held);
    return true;
}

bool names_same_file(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    const bool first_exists = stat(a.c_str(), &first) == 0;
    const bool second_exists = stat(b.c_str(), &second) == 0;
    if (first_exists && second_exists) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    if (first_exists || second_exists) return false;
    return landing_path(a) == landing_path(b);
}

size_t ending_position(std::string_view name) {
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) ? dot
                                                                                           : std::string_view::npos;
}

bool is_folder(const std::string& name) {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ReplacementFile::create(const std::string& name, std::string& error) {
    discard();
    Target target;
    int cause = 0;
    if (!target_of(name, target, cause)) {
        error = std::strerror(cause);
        return false;
    }
    in_place_ = target.in_place;
    if (in_place_) {
        descriptor_ = make_unnamed(error);
        if (descriptor_ < 0) return false;
    } else {
        descriptor_ = make_temporary(target.path + ".", temporary_, held_);
        if (descriptor_ < 0) {
            error = std::strerror(errno);
            temporary_.clear();
            return false;
        }
    }
    target_ = target.path;
    return true;
}

bool ReplacementFile::write(std::string_view bytes, std::string& error) {
    if (descriptor_ >= 0 && write_all(descriptor_, bytes)) return true;
    error = std::strerror(descriptor_ >= 0 ? errno : EBADF);
    return false;
}

namespace {

// Copies the whole of from, from its start, into to.
bool copy_all(int from, int to) {
    if (lseek(from, 0, SEEK_SET) != 0) return false;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!write_all(to, std::string_view(buffer, static_cast<size_t>(got)))) return false;
    }
}

}  // namespace

bool ReplacementFile::commit(std::string& error) {
    if (descriptor_ < 0) {
        error = std::strerror(EBADF);
        return false;
    }
    bool ok = true;
    int cause = 0;
    if (in_place_) {
        const int device = open_in_place(target_);
        ok = device >= 0 && copy_all(descriptor_, device);
        cause = errno;
        if (device >= 0 && ::close(device) != 0 && ok) {
            ok = false;
            cause = errno;
        }
        ::close(descriptor_);
        descriptor_ = -1;
    } else {
        struct stat old {};
        const mode_t mode = stat(target_.c_str(), &old) == 0 ? (old.st_mode & 07777) : new_file_mode();
        ok = fchmod(descriptor_, mode) == 0 && fsync(descriptor_) == 0;
        cause = errno;
        if (::close(descriptor_) != 0 && ok) {
            ok = false;
            cause = errno;
        }
        descriptor_ = -1;
        if (ok && !rename_temporary(temporary_, target_, held_)) {
            ok = false;
            cause = errno;
        }
    }
    if (!ok) {
        error = std::strerror(cause);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void ReplacementFile::discard() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (!temporary_.empty()) remove_temporary(temporary_, held_);
    temporary_.clear();
    in_place_ = false;
}
