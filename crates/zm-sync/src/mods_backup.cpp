#include "zm_sync/mods_backup.h"

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <string>

#include "zm_log/logger.h"
#include "zm_paths/fs_error.h"
#include "zm_rt/blocking.h"
#include "zm_sync/zip_dir.h"

namespace zm_sync::session {

namespace {

namespace fs = std::filesystem;

bool has_visible_entry(const fs::path& mods, bool& listed) {
    std::error_code ec;
    fs::directory_iterator it(mods, ec);
    listed = !ec;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().native().starts_with('.')) return true;
    }
    return false;
}

SyncError rename_error(const fs::path& from) {
    return SyncError{zm_paths::FsError("rename", from, zm_paths::SysError::last())};
}

std::expected<void, SyncError> write_archive(const fs::path& mods, const fs::path& temporary) {
    int code = 0;
    zip_t* writer = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (writer == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const bool system = zip_error_system_type(&error) == ZIP_ET_SYS;
        const int number = zip_error_code_system(&error);
        zip_error_fini(&error);
        const auto source = system ? zm_paths::SysError::from_errno(number)
                                   : zm_paths::SysError::of_kind(zm_paths::ErrorKind::Other,
                                                                 "cannot create archive");
        return std::unexpected(SyncError{zm_paths::FsError("open", temporary, source)});
    }
    if (auto added = zipx::zip_dir_into(writer, mods, mods); !added) {
        zip_discard(writer);
        return added;
    }
    if (zip_close(writer) != 0) {
        SyncError error = SyncError::other(zip_strerror(writer));
        zip_discard(writer);
        return std::unexpected(std::move(error));
    }
    return {};
}

}  // namespace

std::expected<bool, SyncError> backup_mods_blocking(const fs::path& mods, const fs::path& archive,
                                                    std::int64_t now_ms) {
    bool listed = false;
    if (!has_visible_entry(mods, listed)) return false;

    std::error_code ec;
    fs::create_directories(archive.parent_path(), ec);
    fs::path temporary = archive;
    temporary += ".tmp";
    auto written = write_archive(mods, temporary);
    const auto fail = [&](SyncError error) -> std::expected<bool, SyncError> {
        (void)::unlink(temporary.c_str());  // never a folder that happens to bear the name
        return std::unexpected(std::move(error));
    };
    if (!written) return fail(std::move(written.error()));

    if (fs::symlink_status(archive, ec).type() != fs::file_type::not_found && !ec) {
        const fs::path kept =
            archive.parent_path() / ("mods_backup-" + std::to_string(now_ms) + ".zip");
        if (std::rename(archive.c_str(), kept.c_str()) != 0) return fail(rename_error(archive));
    }
    if (std::rename(temporary.c_str(), archive.c_str()) != 0) return fail(rename_error(temporary));
    return true;
}

zm_rt::Awaitable<BackupOutcome> backup_mods(std::shared_ptr<SyncSession> session) {
    if (session->mods_backed_up.exchange(true)) co_return BackupOutcome::AlreadyDone;
    auto job = [mods = session->game_dir / "mods", archive = session->data_dir / kModsBackup,
                now = session->now_ms()] { return backup_mods_blocking(mods, archive, now); };
    auto done = co_await zm_rt::spawn_blocking(std::move(job));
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
