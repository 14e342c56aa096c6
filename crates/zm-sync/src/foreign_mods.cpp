/*
 * Clears the mods folder of foreign entries as long as the start command file is absent. The names
 * are collected first, then backed up together, and deletion starts only after the backup
 * succeeded. Failures to delete are logged one by one and do not stop the rest.
 */
#include "foreign_mods.h"

#include <sys/stat.h>

#include <vector>

#include "mods_backup.h"
#include "zm_log/logger.h"
#include "zm_paths/stat.h"
#include "zm_paths/sys_error.h"
#include "zm_paths/text.h"

namespace zm_sync::foreign_mods {

namespace fs = std::filesystem;

// "zm_addon_a.jar" and ".index" are left alone, while "ZM_a.jar" is foreign because case counts.
bool is_foreign_name(std::string_view name) {
    return !name.starts_with('.') && !name.starts_with("zm_");
}

// The caller's iterator carries the position between calls, so repeated calls walk the folder
// once.
std::optional<std::string> next_unmanaged_entry(fs::directory_iterator& listing) {
    std::error_code ec;
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
        if (ec) return std::nullopt;
        std::string name = zm_paths::utf8_lossy(listing->path().filename().native());
        if (is_foreign_name(name)) {
            // Steps past the entry before returning, or the next call would find the same name
            // again.
            listing.increment(ec);
            // The name already found is still returned; the end iterator makes the next call
            // finish.
            if (ec) listing = fs::directory_iterator();
            return name;
        }
    }
    return std::nullopt;
}

bool start_command_missing(const fs::path& data_dir) {
    return !zm_paths::stat_file(data_dir / kStartCommand).has_value();
}

void remove_foreign_mods_blocking(const fs::path& data_dir, const fs::path& game_dir,
                                  const ProgressSink& progress, std::int64_t now_ms) {
    if (!start_command_missing(data_dir)) return;
    const fs::path mods = game_dir / "mods";
    std::error_code ec;
    fs::directory_iterator listing(mods, ec);
    if (ec) return;
    // Collected in full before anything is deleted, so the folder does not change while it is
    // being listed.
    std::vector<std::string> names;
    while (auto name = next_unmanaged_entry(listing)) names.push_back(std::move(*name));
    if (names.empty()) return;
    if (progress) {
        progress(SyncProgress::make("Очистка папки mods от сторонних файлов...",
                                    ProgressStage::Checking, 1));
    }
    std::vector<fs::path> archived(names.begin(), names.end());
    auto saved = session::backup_entries_blocking(mods, std::move(archived),
                                                  data_dir / session::kModsBackup, now_ms);
    // Without a backup nothing is deleted, since these may be the player's only copies.
    if (!saved) {
        zm_log::warn("[IPC] Foreign mods kept, their backup failed: {}", saved.error().display());
        return;
    }
    if (*saved) zm_log::info("[IPC] Foreign mods backed up: {}", names.size());
    for (const std::string& name : names) {
        const fs::path path = mods / name;
        struct stat st {};
        // A link is removed itself: only a real folder is removed with its content.
        const bool folder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        std::error_code removed;
        if (folder) {
            fs::remove_all(path, removed);
        } else {
            fs::remove(path, removed);
        }
        if (removed) {
            zm_log::error("[IPC] Failed to remove foreign mod {}: {}", name,
                          zm_paths::SysError::from_errno(removed.value()).text());
        }
    }
}

}  // namespace zm_sync::foreign_mods
