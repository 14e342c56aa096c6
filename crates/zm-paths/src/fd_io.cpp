/*
 * Writes a whole buffer to a descriptor by calling write until no bytes are left, since one call
 * may accept only a part.
 */
#include "zm_paths/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace zm_paths {

std::expected<void, SysError> write_all_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(SysError::last());
        }
        // Zero sets no errno and could repeat for ever, so it ends the loop with an error of its
        // own.
        if (n == 0) {
            return std::unexpected(
                SysError::of_kind(ErrorKind::Other, "failed to write whole buffer"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace zm_paths
