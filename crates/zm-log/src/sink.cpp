#include "zm_log/sink.h"

#include <unistd.h>

#include <cerrno>

namespace zm_log {

std::expected<void, zm_paths::SysError> write_all_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(zm_paths::SysError::last());
        }
        if (n == 0) {
            return std::unexpected(zm_paths::SysError::of_kind(zm_paths::ErrorKind::Other,
                                                               "failed to write whole buffer"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, zm_paths::SysError> StdoutSink::write(std::string_view line) {
    return write_all_fd(STDOUT_FILENO, line);
}

}  // namespace zm_log
