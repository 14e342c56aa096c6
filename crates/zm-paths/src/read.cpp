/*
 * Reads whole files into memory, either as raw bytes or as text with invalid UTF-8 replaced and a
 * leading byte order mark removed. The text reader builds on the byte reader and passes its error
 * on unchanged.
 */
#include "zm_paths/read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "zm_paths/text.h"

namespace zm_paths {

std::expected<std::string, FsError> read_bytes(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(FsError("open", path, SysError::last()));
    std::string out;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            SysError error = SysError::last();
            ::close(fd);
            return std::unexpected(FsError("open", path, std::move(error)));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::expected<std::string, FsError> read_to_string(const std::filesystem::path& path) {
    auto bytes = read_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    std::string text = utf8_lossy(*bytes);
    // A valid mark passes through the repair unchanged, so it can still be found here; only one is
    // removed.
    if (text.size() >= 3 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

// The result points into the caller's bytes, which must outlive it. An incomplete mark is left in
// place.
std::string_view strip_utf8_bom(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return bytes;
}

}  // namespace zm_paths
