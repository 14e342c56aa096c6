#pragma once

#include <expected>
#include <filesystem>

#include "zm_sync/error.h"

struct zip;

namespace zm_sync::zipx {

// Adds the folder's tree to an archive being written: entries sorted by name
// bytes, depth first, names relative to `root` with "/" separators. Folders get
// a "name/" entry of mode 040755; regular files are deflated at level 1; every
// entry carries 1980-01-01 00:00:00. Links and special files are left out.
// Files are read when the archive is closed, through the writer's own buffer.
std::expected<void, SyncError> zip_dir_into(zip* writer, const std::filesystem::path& folder,
                                            const std::filesystem::path& root);

}  // namespace zm_sync::zipx
