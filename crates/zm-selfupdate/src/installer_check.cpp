/*
 * Tells whether a downloaded file looks like an installer for the platform by comparing a few
 * fixed bytes. A file that cannot be opened or is too short counts as a mismatch.
 */
#include "zm_selfupdate/installer_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace zm_selfupdate {

namespace {

// A disk image ends in a 512-byte trailer that begins with "koly".
constexpr off_t kDiskImageTrailer = 512;

// Exactly `expected.size()` bytes at `offset` must equal `expected`.
bool bytes_at(int fd, off_t offset, std::string_view expected) {
    std::string got(expected.size(), '\0');
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so reading goes on until all have arrived; end of
    // file gives false.
    while (done < got.size()) {
        const ssize_t n =
            ::pread(fd, got.data() + done, got.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return got == expected;
}

}  // namespace

bool check_installer_magic(const std::filesystem::path& path, Platform platform) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool matches = false;
    switch (platform) {
        case Platform::Windows:
            matches = bytes_at(fd, 0, "MZ");
            break;
        case Platform::MacOs: {
            const off_t end = ::lseek(fd, 0, SEEK_END);
            // A failed lseek gives -1 and fails the size test too.
            matches = end >= kDiskImageTrailer && bytes_at(fd, end - kDiskImageTrailer, "koly");
            break;
        }
        case Platform::Linux:
            // The literal is split because "\x7FE" would read E as another hex digit.
            matches = bytes_at(fd, 0,
                               std::string_view("\x7F"
                                                "ELF",
                                                4));
            break;
    }
    ::close(fd);
    return matches;
}

}  // namespace zm_selfupdate
