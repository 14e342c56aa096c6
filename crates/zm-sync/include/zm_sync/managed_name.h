#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "zm_security/safe_join.h"

// Names of the files the sync delivers into the managed folders (mods,
// resource packs). Every place that maps a manifest key or an archive entry to
// such a file goes through managed_name, so a check, a download, an extraction
// and a clean-up all agree on one name per key.
namespace zm_sync {

inline constexpr std::string_view kManagedPrefix = "zm_";
inline constexpr std::string_view kAddonPrefix = "zm_addon_";

// "zm_" before the last component of `key` ("/" or "\" separate), under the
// key's folder part: a.jar → zm_a.jar, sub/a.jar and sub\a.jar → sub/zm_a.jar,
// ./a.jar → zm_a.jar. A name that already begins with "zm_" keeps it. Refused
// (unsafe file name): an empty last component, and a result in the add-on
// namespace "zm_addon_" (compared without regard to ASCII case, for
// case-insensitive file systems), whose files belong to the add-ons.
std::expected<std::string, zm_security::ArchivePathError> managed_name(std::string_view key);

// managed_name joined under `dir` with safe_join.
std::expected<std::filesystem::path, zm_security::ArchivePathError> managed_path(
    const std::filesystem::path& dir, std::string_view key);

// A file name the sync may own in a managed folder: "zm_", but not the add-on
// namespace (in any ASCII case).
bool is_managed_file_name(std::string_view name);

}  // namespace zm_sync
