/*
 * Writes small files through a raw descriptor and creates folders on the blocking pool, turning
 * system failures into the zm_paths error types.
 */
#include "plain_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "zm_paths/fd_io.h"
#include "zm_rt/blocking.h"

namespace zm_sync {

std::expected<void, zm_paths::SysError> write_plain_file(const std::filesystem::path& path,
                                                         std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(zm_paths::SysError::last());
    auto written = zm_paths::write_all_fd(fd, bytes);
    // The descriptor is closed whether or not the write worked. A close error is reported only
    // after a good write, so the first failure is the one returned.
    if (::close(fd) != 0 && written) return std::unexpected(zm_paths::SysError::last());
    return written;
}

zm_rt::Awaitable<std::expected<void, zm_paths::FsError>> create_folder_off_worker(
    std::filesystem::path dir) {
    // The job gets a copy of the path because the error below still needs it.
    auto mkdir = [dir] {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        return ec;
    };
    auto made = co_await zm_rt::spawn_blocking(std::move(mkdir));
    if (made && !*made) co_return std::expected<void, zm_paths::FsError>{};
    // Tells a failed mkdir, which has an errno, from a pool job that never returned a result.
    const auto source =
        made ? zm_paths::SysError::from_errno((*made).value())
             : zm_paths::SysError::of_kind(zm_paths::ErrorKind::Other, made.error().display());
    co_return std::unexpected(zm_paths::FsError("mkdir", std::move(dir), source));
}

}  // namespace zm_sync
