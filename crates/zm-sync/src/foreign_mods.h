#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "zm_sync/progress.h"

// Until the first online start has saved its start command, whatever sits in
// the mods folder without a managed name ("zm_", which covers "zm_addon_") or a
// leading "." came from elsewhere and is removed. It may be the player's own
// mods (a game folder he already had), so they are saved first into the mods
// backup archive of the data directory, and stay when that fails.
namespace zm_sync::foreign_mods {

inline constexpr const char* kStartCommand = ".start_command";

// Whether a mods entry of this name is foreign (byte comparison, case counts).
bool is_foreign_name(std::string_view name);

// The next foreign entry's name (lossy UTF-8) from the listing; nothing at its end.
std::optional<std::string> next_unmanaged_entry(std::filesystem::directory_iterator& listing);

// True when the metadata of <data dir>/.start_command cannot be read.
bool start_command_missing(const std::filesystem::path& data_dir);

// Blocking; every failure is logged. The foreign entries go into
// <data dir>/mods_backup.zip (an earlier archive is kept under a name with
// `now_ms`) and are removed only once it is written. A link is removed
// itself, never its target, and is not archived.
void remove_foreign_mods_blocking(const std::filesystem::path& data_dir,
                                  const std::filesystem::path& game_dir,
                                  const ProgressSink& progress, std::int64_t now_ms);

}  // namespace zm_sync::foreign_mods
