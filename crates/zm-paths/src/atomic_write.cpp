/*
 * Replaces a file's content through a temporary beside it, so that the target changes in one step,
 * by rename, and not while bytes are being written. The order is unlink, open, write, flush,
 * close, rename: the data must be on storage before the new name points to it. A failure after the
 * open removes the temporary and leaves the target as it was.
 */
#include "zm_paths/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "zm_paths/fd_io.h"

namespace zm_paths {

namespace {

// Flushes the file's data to stable storage; macOS needs F_FULLFSYNC for that.
int full_sync(int fd) {
    for (;;) {
#ifdef __APPLE__
        int rc = fcntl(fd, F_FULLFSYNC);
#else
        int rc = fsync(fd);
#endif
        // A signal can interrupt the flush before it is done, so EINTR means try again.
        if (rc == 0 || errno != EINTR) return rc;
    }
}

}  // namespace

std::filesystem::path atomic_temp_path(const std::filesystem::path& target) {
    std::string s = target.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    const auto slash = s.rfind('/');
    const std::string_view last =
        slash == std::string::npos ? std::string_view(s) : std::string_view(s).substr(slash + 1);
    // The root and a path ending in ".." have no name to extend, so the temporary goes inside
    // them: "/x/.." gives "/x/../.tmp".
    if (last.empty() || last == "..") {
        return std::filesystem::path(s) / ".tmp";
    }
    return std::filesystem::path(s + ".tmp");
}

std::expected<void, FsError> write_atomic(const std::filesystem::path& target,
                                          std::string_view bytes, mode_t mode) {
    const std::filesystem::path tmp = atomic_temp_path(target);
    // An existing file keeps its mode through O_TRUNC; only a new one gets `mode`.
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(FsError("open", tmp, SysError::last()));

    auto fail = [&](const char* op, const std::filesystem::path& path, SysError error) {
        ::unlink(tmp.c_str());
        return std::unexpected(FsError(op, path, std::move(error)));
    };

    if (auto written = write_all_fd(fd, bytes); !written) {
        ::close(fd);
        return fail("write", tmp, written.error());
    }
    if (full_sync(fd) != 0) {
        // Taken before close, which may overwrite errno.
        SysError error = SysError::last();
        ::close(fd);
        return fail("fsync", tmp, std::move(error));
    }
    ::close(fd);
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        return fail("rename", target, SysError::last());
    }
    return {};
}

}  // namespace zm_paths
