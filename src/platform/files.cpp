#include "platform/files.h"

#include <sys/stat.h>

namespace {

// A larger buffer than stdio's default: a full .dad file is about 500 KB.
constexpr size_t write_buffer_size = 1 << 16;

}  // namespace

bool InputFile::open(const std::string& name) {
    close();
    file_ = std::fopen(name.c_str(), "rb");
    if (file_ == nullptr) return false;
    struct stat info {};
    if (fstat(fileno(file_), &info) != 0 || S_ISDIR(info.st_mode)) {
        close();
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
    file_ = std::fopen(name.c_str(), "w+b");
    if (file_ == nullptr) return false;
    std::setvbuf(file_, nullptr, _IOFBF, write_buffer_size);
    return true;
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
