#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "zm_sync/error.h"

struct zip;

namespace zm_sync::zipx {

// Adds the folder's tree to an archive being written: entries sorted by name
// bytes, depth first, names relative to `root` with "/" separators. Folders get
// a "name/" entry of mode 040755; regular files are deflated at level 1; every
// entry carries 1980-01-01 00:00:00. Links and special files are left out.
// Files are read when the archive is closed, each opened only while its entry
// is written, so a folder of any size stays within the open-file limit.
std::expected<void, SyncError> zip_dir_into(zip* writer, const std::filesystem::path& folder,
                                            const std::filesystem::path& root);

// The same for only these direct entries of the folder (file names, any order).
std::expected<void, SyncError> zip_entries_into(zip* writer, const std::filesystem::path& folder,
                                                const std::filesystem::path& root,
                                                std::vector<std::filesystem::path> names);

}  // namespace zm_sync::zipx
