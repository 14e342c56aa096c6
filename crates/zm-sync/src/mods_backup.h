#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

#include "zm_sync/error.h"
#include "zm_sync/session.h"

// The once-per-run copy of the mods folder into <data dir>/mods_backup.zip,
// made before a version change or an archive install replaces the mods.
namespace zm_sync::session {

inline constexpr const char* kModsBackup = "mods_backup.zip";

enum class BackupOutcome : std::uint8_t {
    Written,      // the archive holds the mods folder
    Nothing,      // no mods folder, or only hidden entries: no archive written
    Failed,       // the archive could not be written; an earlier one is untouched
    AlreadyDone,  // this run has made its backup already
};

// Writes the archive beside its final name as "<archive>.tmp" and moves it in
// only when whole; an earlier archive is kept as "mods_backup-<ms>.zip" (ms from
// `now_ms`; "-<ms>-<n>" when that name is taken), never written over. A failure
// removes the temporary file. True: an archive was written; false: nothing to
// save (no mods folder, only hidden entries, or only links). A mods folder that
// exists but cannot be listed is a failure: its content would be lost unsaved.
std::expected<bool, SyncError> backup_mods_blocking(const std::filesystem::path& mods,
                                                    const std::filesystem::path& archive,
                                                    std::int64_t now_ms);

// The same for only these direct entries of the mods folder (file names).
// False: none of them can be archived (links only).
std::expected<bool, SyncError> backup_entries_blocking(const std::filesystem::path& mods,
                                                       std::vector<std::filesystem::path> names,
                                                       const std::filesystem::path& archive,
                                                       std::int64_t now_ms);

// At most once per run (the session's mods_backed_up flag); logs its outcome.
zm_rt::Awaitable<BackupOutcome> backup_mods(std::shared_ptr<SyncSession> session);

}  // namespace zm_sync::session
