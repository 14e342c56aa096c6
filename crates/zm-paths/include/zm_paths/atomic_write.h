#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "zm_paths/fs_error.h"

namespace zm_paths {

// Replaces the file's content atomically: writes "<name>.tmp" beside it, flushes it
// to stable storage and renames it over the target. On failure the temporary file
// is removed and the target is left untouched. The parent directory must exist.
// The temporary file is created afresh with `mode` (before the umask), so a
// secret never sits in a file more open than its final one; a leftover
// temporary file is removed first.
std::expected<void, FsError> write_atomic(const std::filesystem::path& target,
                                          std::string_view bytes, mode_t mode = 0666);

// The temporary path write_atomic uses for `target`.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

}  // namespace zm_paths
