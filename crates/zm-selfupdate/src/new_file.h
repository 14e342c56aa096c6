#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <utility>

#include "zm_paths/fs_error.h"

namespace zm_selfupdate {

// A file this process has just created for writing, closed on destruction.
class NewFile {
  public:
    // Creates `path`, which must not exist yet; a link in its place is never
    // followed. Fails with the FsError of op "open".
    static std::expected<NewFile, zm_paths::FsError> create(const std::filesystem::path& path,
                                                            mode_t mode);

    NewFile(NewFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    NewFile& operator=(NewFile&& other) noexcept;
    ~NewFile();

    int fd() const { return fd_; }

    // Flushes the content to storage and closes; errors as FsError of op "fsync"
    // or "close" on `path`.
    std::expected<void, zm_paths::FsError> sync_and_close(const std::filesystem::path& path);

  private:
    explicit NewFile(int fd) : fd_(fd) {}

    int fd_ = -1;
};

}  // namespace zm_selfupdate
