/*
 * Creates a file exclusively and owns its descriptor, with -1 meaning there is nothing to close.
 */
#include "new_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace zm_selfupdate {

using zm_paths::FsError;
using zm_paths::SysError;

std::expected<NewFile, FsError> NewFile::create(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(FsError("open", path, SysError::last()));
    return NewFile(fd);
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were merely overwritten.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, FsError> NewFile::sync_and_close(const std::filesystem::path& path) {
    // After a failed fsync the descriptor stays owned, and the destructor closes it.
    if (::fsync(fd_) != 0) return std::unexpected(FsError("fsync", path, SysError::last()));
    // Given up before the result is known, so the destructor cannot close it again.
    if (::close(std::exchange(fd_, -1)) != 0) {
        return std::unexpected(FsError("close", path, SysError::last()));
    }
    return {};
}

}  // namespace zm_selfupdate
