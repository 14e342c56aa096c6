#include "zm_sync/plain_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "zm_paths/fd_io.h"

namespace zm_sync {

std::expected<void, zm_paths::SysError> write_plain_file(const std::filesystem::path& path,
                                                         std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(zm_paths::SysError::last());
    auto written = zm_paths::write_all_fd(fd, bytes);
    if (::close(fd) != 0 && written) return std::unexpected(zm_paths::SysError::last());
    return written;
}

}  // namespace zm_sync
