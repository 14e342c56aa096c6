/*
 * Adds a folder tree to a libzip archive in an order and with timestamps that do not depend on the
 * file system. zip_dir_into lists a folder and passes the names to zip_entries_into, which sorts
 * them, adds directories and regular files, and calls zip_dir_into again for a subdirectory. The
 * root is handed down unchanged, so names stay relative to it at any depth. File contents are read
 * only when the caller closes the archive, so the files must stay in place until then. The first
 * error stops the walk with the earlier entries still in the archive.
 */
#include "zip_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "zm_paths/fs_error.h"
#include "zm_paths/text.h"

namespace zm_sync::zipx {

namespace {

namespace fs = std::filesystem;

// 1980-01-01 00:00:00, the earliest time the format can express.
constexpr zip_uint16_t kDosTime = 0;
// A DOS date keeps the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in
// bits 0 to 4: year 0, month 1, day 1 gives 33.
constexpr zip_uint16_t kDosDate = (1 << 5) | 1;
constexpr zip_uint32_t kDirMode = 040755;
constexpr zip_uint32_t kFileMode = 0100644;

SyncError writer_error(zip_t* writer) {
    return SyncError::other(zip_strerror(writer));
}

std::expected<void, SyncError> stamp(zip_t* writer, zip_int64_t index, zip_uint32_t mode) {
    const auto at = static_cast<zip_uint64_t>(index);
    // Unix modes sit in the upper 16 bits of the external attributes: 0100644 is 0x81A4 and is
    // stored as 0x81A40000.
    if (zip_file_set_dostime(writer, at, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(writer, at, 0, ZIP_OPSYS_UNIX, mode << 16) != 0) {
        return std::unexpected(writer_error(writer));
    }
    return {};
}

// Opened and closed at once: an unreadable file is named here, with its path,
// rather than by the writer's error when the archive is closed.
std::expected<void, SyncError> check_readable(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(
            SyncError{zm_paths::FsError("open", path, zm_paths::SysError::last())});
    }
    ::close(fd);
    return {};
}

}  // namespace

std::expected<void, SyncError> zip_dir_into(zip_t* writer, const fs::path& folder,
                                            const fs::path& root) {
    std::error_code ec;
    std::vector<fs::path> names;
    // increment(ec) reports a failed step through ec instead of throwing; the check after the loop
    // then refuses the partial list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename());
    }
    if (ec) {
        return std::unexpected(SyncError{
            zm_paths::FsError("scandir", folder, zm_paths::SysError::from_errno(ec.value()))});
    }
    return zip_entries_into(writer, folder, root, std::move(names));
}

std::expected<void, SyncError> zip_entries_into(zip_t* writer, const fs::path& folder,
                                                const fs::path& root, std::vector<fs::path> names) {
    std::sort(names.begin(), names.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (const fs::path& name : names) {
        const fs::path path = folder / name;
        const fs::path relative = path.lexically_relative(root);
        // With root /g, the path /g/mods/a.jar becomes mods/a.jar, while /h/a.jar would become
        // ../h/a.jar and is refused.
        if (relative.empty() || *relative.begin() == "..") {
            return std::unexpected(SyncError::other("prefix not found"));
        }
        std::string entry = zm_paths::utf8_lossy(relative.generic_string());
        std::replace(entry.begin(), entry.end(), '\\', '/');

        struct stat st {};
        // lstat looks at a link itself, so a link to a directory cannot lead the recursion out of
        // the tree or into a cycle.
        if (::lstat(path.c_str(), &st) != 0) {
            return std::unexpected(SyncError::other(zm_paths::SysError::last().text()));
        }
        if (S_ISDIR(st.st_mode)) {
            const zip_int64_t index = zip_dir_add(writer, entry.c_str(), ZIP_FL_ENC_UTF_8);
            if (index < 0) return std::unexpected(writer_error(writer));
            if (auto done = stamp(writer, index, kDirMode); !done) return done;
            if (auto done = zip_dir_into(writer, path, root); !done) return done;
        } else if (S_ISREG(st.st_mode)) {
            if (auto readable = check_readable(path); !readable) return readable;
            // A source by path opens its file only while the archive writes it.
            zip_source_t* source = zip_source_file(writer, path.c_str(), 0, -1);
            if (source == nullptr) return std::unexpected(writer_error(writer));
            const zip_int64_t index = zip_file_add(writer, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // A failed add leaves the source with the caller; a successful one passes it to
                // the archive, which frees it.
                zip_source_free(source);
                return std::unexpected(writer_error(writer));
            }
            if (zip_set_file_compression(writer, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                         1) != 0) {
                return std::unexpected(writer_error(writer));
            }
            if (auto done = stamp(writer, index, kFileMode); !done) return done;
        }
    }
    return {};
}

}  // namespace zm_sync::zipx
