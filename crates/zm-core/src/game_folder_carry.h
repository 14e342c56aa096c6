#pragma once

#include <expected>
#include <filesystem>

#include "zm_paths/fs_error.h"

// What comes along when the game folder changes.
namespace zm_core::folders {

// Merges folder `source` into `target` (created when missing), never replacing
// an entry that is already there; a file or link taking a folder's name is kept.
// Moves when `move`, copies otherwise. Links are carried as links; sockets,
// pipes and devices are left out. Blocking.
std::expected<void, zm_paths::FsError> merge_folder(const std::filesystem::path& source,
                                                    const std::filesystem::path& target, bool move);

// Whether a game folder goes whole when the launcher leaves it: the data
// directory and the folders inside it hold nothing the player put there by hand.
bool is_removed_whole(const std::filesystem::path& dir, const std::filesystem::path& data_dir);

// For an old folder that goes whole: copies everything in it that is not one of
// the launcher's own entries (kLauncherGameEntries), mods and resource packs
// included, into `new_dir`, never replacing what is there. The old folder is
// left untouched. Blocking.
std::expected<void, zm_paths::FsError> carry_over_game_folder(const std::filesystem::path& old_dir,
                                                              const std::filesystem::path& new_dir);

}  // namespace zm_core::folders
