#pragma once

#include <filesystem>

#include "zm_selfupdate/types.h"

namespace zm_selfupdate {

// Whether the file looks like the platform's installer: "MZ" at the start
// (Windows), the disk-image trailer "koly" 512 bytes before the end (macOS), or
// an ELF header (Linux). An unreadable or too short file is not one.
bool check_installer_magic(const std::filesystem::path& path, Platform platform);

}  // namespace zm_selfupdate
