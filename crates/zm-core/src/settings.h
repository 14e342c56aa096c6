#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "zm_core/types.h"
#include "zm_paths/fs_error.h"

namespace zm_core::settings {

// The file as a JSON object; anything unreadable or not an object is {}. Invalid
// JSON is logged. With `bad_json`, reports whether the file held invalid JSON or
// a non-object (so a writer can keep a copy before replacing it).
nlohmann::ordered_json load_settings_json(const std::filesystem::path& path,
                                          bool* unusable = nullptr);

// Settings with a default for every missing or unusable value.
Settings read_settings(const std::filesystem::path& path);
Settings settings_from_json(const nlohmann::ordered_json& object);

// The "gameDir" member when it is a string, else "".
std::string read_game_dir_setting(const std::filesystem::path& path);

// Pretty-printed, atomically replaced; the parent directory is created first.
std::expected<void, zm_paths::FsError> write_settings_json(const std::filesystem::path& path,
                                                           const nlohmann::ordered_json& object);

// The ten known keys in their fixed order, then every other member of `current`.
nlohmann::ordered_json merge_settings(const Settings& settings,
                                      const nlohmann::ordered_json& current);

// Keeps a copy of an unusable settings file as "<name>.bad-<ms>" before it is
// overwritten; one WARN line.
void keep_unusable_copy(const std::filesystem::path& path);

}  // namespace zm_core::settings
