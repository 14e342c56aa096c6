#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "zm_paths/fs_error.h"
#include "zm_paths/sys_error.h"
#include "zm_rt/asio.h"

namespace zm_sync {

// Creates or truncates the file (mode 0666 before the umask) and writes the
// bytes in place, not atomically: for the sync's marker and index files, which
// a reader may find missing or stale but never relies on being whole.
std::expected<void, zm_paths::SysError> write_plain_file(const std::filesystem::path& path,
                                                         std::string_view bytes);

// Creates the folder and its parents on the blocking pool: the network workers
// never wait on the disk.
zm_rt::Awaitable<std::expected<void, zm_paths::FsError>> create_folder_off_worker(
    std::filesystem::path dir);

}  // namespace zm_sync
