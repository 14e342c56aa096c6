#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zm_rt/task.h"
#include "zm_sync/session.h"

// A new game version starts clean: the mods are saved into mods_backup.zip,
// then libraries, natives, assets and mods are deleted so that the later stages
// fetch everything afresh. <data dir>/.game_version records the version the
// files on disk belong to; it moves to a new version only once that version's
// clean-up is done, so a run that ends between the check and the deletions
// makes the next run clean up again.
namespace zm_sync::version_change {

inline constexpr const char* kGameVersionFile = ".game_version";

// The game version of a version record's text: "id" when a non-empty string,
// else "jar" likewise, else "unknown". Nothing when the text is not JSON (a
// leading byte-order mark is dropped first).
std::optional<std::string> game_version_of(std::string_view version_json);

// Blocking. True when client/version.json names another version than the
// non-empty .game_version; when false, .game_version is brought up to the
// record's version (a record that cannot be read or parsed changes nothing).
bool detect_version_change(const std::filesystem::path& data_dir);

// Blocking. Deletes each folder that exists, in order; failures are logged.
// True when none is left (a folder whose status cannot be read counts as left).
bool remove_paths_blocking(const std::vector<std::filesystem::path>& folders);

// The change: the mods backup, then the deletions (mods only when the backup
// did not fail), then .game_version, only when every deletion succeeded. Never
// fails the run.
zm_rt::Awaitable<void> apply_version_change(std::shared_ptr<session::SyncSession> session);

}  // namespace zm_sync::version_change
