#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "zm_sync/progress.h"

// Until the first online start has saved its start command, whatever sits in
// the mods folder without a managed name ("zm_", which covers "zm_addon_") or a
// leading "." came from elsewhere and is removed.
namespace zm_sync::foreign_mods {

inline constexpr const char* kStartCommand = ".start_command";

// Whether a mods entry of this name is foreign (byte comparison, case counts).
bool is_foreign_name(std::string_view name);

// The next foreign entry's name (lossy UTF-8) from the listing; nothing at its end.
std::optional<std::string> next_unmanaged_entry(std::filesystem::directory_iterator& listing);

// True when the metadata of <data dir>/.start_command cannot be read.
bool start_command_missing(const std::filesystem::path& data_dir);

// Blocking; every failure is logged. A link is removed itself, never its target.
void remove_foreign_mods_blocking(const std::filesystem::path& data_dir,
                                  const std::filesystem::path& game_dir,
                                  const ProgressSink& progress);

}  // namespace zm_sync::foreign_mods
