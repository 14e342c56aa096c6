/*
 * Saves the mods folder, or chosen entries of it, as a zip archive. Both blocking entry points
 * lead to write_backup, which writes a temporary archive, moves an earlier one to a free name and
 * then renames the new one into place. The async entry point runs this on a blocking thread and
 * uses a session flag to do it at most once. The order of the renames matters: the earlier archive
 * stays where it is until the new one is complete.
 */
#include "mods_backup.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "zip_dir.h"
#include "zm_log/logger.h"
#include "zm_paths/fs_error.h"
#include "zm_rt/blocking.h"

namespace zm_sync::session {

namespace {

namespace fs = std::filesystem;

// Reads the last system error, so it must be called right after the failed rename, before another
// system call can replace it.
SyncError rename_error(const fs::path& from) {
    return SyncError{zm_paths::FsError("rename", from, zm_paths::SysError::last())};
}

// Every entry of the mods folder; none when there is no folder. A folder that
// cannot be listed fails, so that it is never taken for an empty one.
std::expected<std::vector<fs::path>, SyncError> list_mods(const fs::path& mods) {
    std::error_code ec;
    std::vector<fs::path> names;
    fs::directory_iterator it(mods, ec);
    if (ec == std::errc::no_such_file_or_directory) return names;
    // A failed increment sets ec and ends the loop; the check below then turns the partial list
    // into an error.
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename());
    }
    if (ec) return std::unexpected(SyncError{zm_paths::FsError("scandir", mods, ec)});
    return names;
}

// True when an entry was written; an archive without entries is never created.
std::expected<bool, SyncError> write_archive(const fs::path& mods, std::vector<fs::path> names,
                                             const fs::path& temporary) {
    int code = 0;
    // ZIP_TRUNCATE makes libzip ignore the content of a temporary file left by an interrupted run.
    zip_t* writer = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (writer == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // Just the system kind of zip error carries an errno; other kinds get a fixed text. Both
        // values are read before the error object is released.
        const bool system = zip_error_system_type(&error) == ZIP_ET_SYS;
        const int number = zip_error_code_system(&error);
        zip_error_fini(&error);
        const auto source = system ? zm_paths::SysError::from_errno(number)
                                   : zm_paths::SysError::of_kind(zm_paths::ErrorKind::Other,
                                                                 "cannot create archive");
        return std::unexpected(SyncError{zm_paths::FsError("open", temporary, source)});
    }
    if (auto added = zipx::zip_entries_into(writer, mods, mods, std::move(names)); !added) {
        zip_discard(writer);
        return std::unexpected(std::move(added.error()));
    }
    // Entries that cannot be archived may leave nothing to write. Discarding drops the handle
    // without creating a file.
    if (zip_get_num_entries(writer, 0) == 0) {
        zip_discard(writer);
        return false;
    }
    // libzip does the actual writing on close, so a full disk shows up here. After a failed close
    // the handle is still open: its error text is copied first, then it is discarded.
    if (zip_close(writer) != 0) {
        SyncError error = SyncError::other(zip_strerror(writer));
        zip_discard(writer);
        return std::unexpected(std::move(error));
    }
    return true;
}

// A free name for the earlier archive: "<stem>-<ms>.zip", else "<stem>-<ms>-<n>.zip".
std::expected<fs::path, SyncError> kept_name(const fs::path& archive, std::int64_t now_ms) {
    // For "mods_backup.zip" and 1700 the names tried are "mods_backup-1700.zip",
    // "mods_backup-1700-1.zip" and so on up to "-999"; after that the call fails with EEXIST.
    const std::string stem = archive.stem().string() + "-" + std::to_string(now_ms);
    for (int n = 0; n < 1000; ++n) {
        const fs::path kept = archive.parent_path() /
                              (n == 0 ? stem + ".zip" : stem + "-" + std::to_string(n) + ".zip");
        std::error_code ec;
        // The link itself is looked at, so a link whose target is gone still counts as a taken
        // name.
        if (fs::symlink_status(kept, ec).type() == fs::file_type::not_found) return kept;
    }
    return std::unexpected(
        SyncError{zm_paths::FsError("rename", archive, zm_paths::SysError::from_errno(EEXIST))});
}

std::expected<bool, SyncError> write_backup(const fs::path& mods, std::vector<fs::path> names,
                                            const fs::path& archive, std::int64_t now_ms) {
    std::error_code ec;
    // The result is not looked at here; a folder that could not be made shows up as an error when
    // the archive is written.
    fs::create_directories(archive.parent_path(), ec);
    // The temporary file lies in the folder of the final one, so the last step is a rename within
    // one folder and no half-written archive bears the final name.
    fs::path temporary = archive;
    temporary += ".tmp";
    const auto fail = [&](SyncError error) -> std::expected<bool, SyncError> {
        (void)::unlink(temporary.c_str());  // never a folder that happens to bear the name
        return std::unexpected(std::move(error));
    };
    auto written = write_archive(mods, std::move(names), temporary);
    if (!written) return fail(std::move(written.error()));
    if (!*written) return false;

    // A rename onto an existing file replaces it without notice, so the earlier archive is moved
    // away first. If the final rename then fails, the earlier one remains under its kept name.
    if (fs::symlink_status(archive, ec).type() != fs::file_type::not_found && !ec) {
        auto kept = kept_name(archive, now_ms);
        if (!kept) return fail(std::move(kept.error()));
        if (std::rename(archive.c_str(), kept->c_str()) != 0) return fail(rename_error(archive));
    }
    // The error is built from errno before fail() unlinks the temporary file, which could change
    // errno.
    if (std::rename(temporary.c_str(), archive.c_str()) != 0) return fail(rename_error(temporary));
    return true;
}

}  // namespace

std::expected<bool, SyncError> backup_mods_blocking(const fs::path& mods, const fs::path& archive,
                                                    std::int64_t now_ms) {
    auto names = list_mods(mods);
    if (!names) return std::unexpected(std::move(names.error()));
    // Hidden entries alone do not call for a backup, but once there is a visible one the whole
    // list, hidden names included, goes into the archive.
    const bool visible = std::any_of(names->begin(), names->end(), [](const fs::path& name) {
        return !name.native().starts_with('.');
    });
    if (!visible) return false;
    return write_backup(mods, std::move(*names), archive, now_ms);
}

std::expected<bool, SyncError> backup_entries_blocking(const fs::path& mods,
                                                       std::vector<fs::path> names,
                                                       const fs::path& archive,
                                                       std::int64_t now_ms) {
    if (names.empty()) return false;
    return write_backup(mods, std::move(names), archive, now_ms);
}

zm_rt::Awaitable<BackupOutcome> backup_mods(std::shared_ptr<SyncSession> session) {
    // The flag is set before the work starts, so two callers at once cannot both make a backup. It
    // stays set after a failure: a later call answers AlreadyDone and does not try again.
    if (session->mods_backed_up.exchange(true)) co_return BackupOutcome::AlreadyDone;
    auto job = [mods = session->game_dir / "mods", archive = session->data_dir / kModsBackup,
                now = session->now_ms()] { return backup_mods_blocking(mods, archive, now); };
    auto done = co_await zm_rt::spawn_blocking(std::move(job));
    // Two layers of failure: here the blocking job itself did not finish, below it ran and
    // reported an error. The innermost value tells whether an archive was written.
    if (!done) {
        zm_log::warn("[UpdateController] Failed to backup mods: {}", done.error().display());
        co_return BackupOutcome::Failed;
    }
    if (!*done) {
        zm_log::warn("[UpdateController] Failed to backup mods: {}", done->error().display());
        co_return BackupOutcome::Failed;
    }
    if (!**done) co_return BackupOutcome::Nothing;
    zm_log::info("[UpdateController] Mods backed up");
    co_return BackupOutcome::Written;
}

}  // namespace zm_sync::session
