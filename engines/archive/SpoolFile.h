#pragma once

#include <unistd.h>

#include <filesystem>
#include <utility>

#include "core/RemoveItemQuietly.h"

namespace tamarindle {

// Closes a descriptor when it goes out of scope.
class ScopedDescriptor {
public:
    explicit ScopedDescriptor(int fd) : fd_(fd) {}
    ~ScopedDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A temporary copy of one entry's data in the workspace, removed when it goes
// out of scope, whatever happened.
class SpoolFile {
public:
    explicit SpoolFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~SpoolFile() { removeItemQuietly(path_); }
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tamarindle
