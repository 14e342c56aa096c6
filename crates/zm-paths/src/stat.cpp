/*
 * Reads size, modification time and the directory flag of a file, by path or by open descriptor;
 * both routes share one conversion and return the errno on failure.
 */
#include "zm_paths/stat.h"

#include <sys/stat.h>

namespace zm_paths {

namespace {

FileStat from_stat(const struct stat& st) {
#ifdef __APPLE__
    const auto& mtime = st.st_mtimespec;
#else
    const auto& mtime = st.st_mtim;
#endif
    FileStat out;
    out.size = static_cast<std::uint64_t>(st.st_size);
    // The fraction is kept: 5 s and 250,000 ns give 5000.25.
    out.mtime_ms = static_cast<double>(mtime.tv_sec) * 1000.0 +
                   static_cast<double>(mtime.tv_nsec) / 1'000'000.0;
    out.is_dir = S_ISDIR(st.st_mode);
    return out;
}

}  // namespace

std::expected<FileStat, SysError> stat_file(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows symbolic links, so a link is described by its target.
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(SysError::last());
    return from_stat(st);
}

std::expected<FileStat, SysError> stat_fd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(SysError::last());
    return from_stat(st);
}

}  // namespace zm_paths
