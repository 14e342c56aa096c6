#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "zm_paths/sys_error.h"

namespace zm_paths {

struct FileStat {
    std::uint64_t size = 0;
    // Milliseconds since the epoch; the fraction keeps the sub-millisecond nanoseconds.
    double mtime_ms = 0.0;
    bool is_dir = false;
};

// Status of the file at `path`, following symbolic links.
std::expected<FileStat, SysError> stat_file(const std::filesystem::path& path);

// Status of an open file: no path lookup.
std::expected<FileStat, SysError> stat_fd(int fd);

}  // namespace zm_paths
