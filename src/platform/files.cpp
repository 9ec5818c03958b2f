#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

bool replace_file(const std::string& name, std::string_view bytes, std::string& error) {
    std::string temporary = name + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat old {};
    const mode_t mode = stat(name.c_str(), &old) == 0 ? (old.st_mode & 07777) : new_file_mode();
    bool ok = fchmod(descriptor, mode) == 0 && write_all(descriptor, bytes) &&
              fsync(descriptor) == 0;
    int cause = errno;
    if (::close(descriptor) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (ok && std::rename(temporary.c_str(), name.c_str()) != 0) {
        ok = false;
        cause = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error = std::strerror(cause);
    }
    return ok;
}

bool can_create_beside(const std::string& name, std::string& error) {
    std::string temporary = name + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return true;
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
    temporary_ = name + ".XXXXXX";
    descriptor_ = mkstemp(temporary_.data());
    if (descriptor_ < 0) {
        error = std::strerror(errno);
        temporary_.clear();
        return false;
    }
    name_ = name;
    return true;
}

bool ReplacementFile::write(std::string_view bytes, std::string& error) {
    if (descriptor_ >= 0 && write_all(descriptor_, bytes)) return true;
    error = std::strerror(descriptor_ >= 0 ? errno : EBADF);
    return false;
}

bool ReplacementFile::commit(std::string& error) {
    if (descriptor_ < 0) {
        error = std::strerror(EBADF);
        return false;
    }
    struct stat old {};
    const mode_t mode = stat(name_.c_str(), &old) == 0 ? (old.st_mode & 07777) : new_file_mode();
    bool ok = fchmod(descriptor_, mode) == 0 && fsync(descriptor_) == 0;
    int cause = errno;
    if (::close(descriptor_) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    descriptor_ = -1;
    if (ok && std::rename(temporary_.c_str(), name_.c_str()) != 0) {
        ok = false;
        cause = errno;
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
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}
