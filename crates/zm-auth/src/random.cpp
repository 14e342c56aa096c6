/*
 * Fills a string from the kernel's random source chunk by chunk; a failed call yields the error
 * text and no partial result.
 */
#include "random.h"

#include <unistd.h>
#ifdef __APPLE__
#include <sys/random.h>
#endif

#include <algorithm>
#include <cerrno>

#include "zm_paths/sys_error.h"

namespace zm_auth::detail {

std::expected<std::string, std::string> random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    // getentropy serves at most 256 bytes a call.
    for (std::size_t done = 0; done < count;) {
        // For 600 bytes the calls ask for 256, 256 and 88.
        const std::size_t n = std::min<std::size_t>(256, count - done);
        if (::getentropy(bytes.data() + done, n) != 0) {
            return std::unexpected(zm_paths::SysError::last().text());
        }
        done += n;
    }
    return bytes;
}

}  // namespace zm_auth::detail
