#include "zm_log/echo.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zm_log {

void echo_nowait(int fd, std::string_view bytes) {
    // The descriptor is shared with whoever started us, so it is never switched
    // to non-blocking mode; instead each piece is written only once poll reports
    // room. A pipe with room takes PIPE_BUF bytes at once without blocking.
    while (!bytes.empty()) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & POLLOUT) == 0) return;
        const std::size_t piece = std::min<std::size_t>(bytes.size(), PIPE_BUF);
        const ssize_t n = ::write(fd, bytes.data(), piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace zm_log
