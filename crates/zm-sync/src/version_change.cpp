/*
 * Compares the game version in the client's JSON record with the one in the marker file and clears
 * version-bound folders when they differ. detect_version_change reads both and leaves the marker
 * alone on a difference. apply_version_change then backs up the mods, deletes the folders in a
 * blocking job and writes the marker last. The marker is what links the two steps between runs, so
 * moving its write earlier would hide an unfinished clean-up.
 */
#include "version_change.h"

#include <nlohmann/json.hpp>

#include "client.h"
#include "mods_backup.h"
#include "plain_file.h"
#include "zm_log/logger.h"
#include "zm_paths/read.h"
#include "zm_paths/text.h"
#include "zm_rt/blocking.h"

namespace zm_sync::version_change {

namespace {

namespace fs = std::filesystem;

// Valid JSON may also be an array or a number; such a record yields nothing, as does a field that
// is missing, not a string or empty.
std::optional<std::string> non_empty_string(const nlohmann::json& record, const char* name) {
    if (!record.is_object()) return std::nullopt;
    const auto found = record.find(name);
    if (found == record.end() || !found->is_string()) return std::nullopt;
    std::string text = found->get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

// The version of the record on disk; nothing when it cannot be read or parsed.
std::optional<std::string> recorded_version(const fs::path& data_dir, bool log_missing) {
    auto text = zm_paths::read_to_string(data_dir / client::kClientDir / client::kVersionJson);
    if (!text) {
        if (log_missing) zm_log::info("[UpdateController] No version.json yet (first install)");
        return std::nullopt;
    }
    return game_version_of(*text);
}

void write_game_version(const fs::path& data_dir, const std::string& version) {
    (void)write_plain_file(data_dir / kGameVersionFile, version);
}

// Compares the raw text: a marker holding "1.20" plus a line break differs here, although
// detect_version_change trims it and sees the same version, so it is rewritten without the break.
bool text_differs(const fs::path& data_dir, const std::string& version) {
    auto text = zm_paths::read_to_string(data_dir / kGameVersionFile);
    return !text || *text != version;
}

}  // namespace

std::optional<std::string> game_version_of(std::string_view version_json) {
    // The null callback and the false turn exceptions off: malformed text comes back as a
    // discarded value, tested next.
    const auto record =
        nlohmann::json::parse(zm_paths::strip_utf8_bom(version_json), nullptr, false);
    if (record.is_discarded()) return std::nullopt;
    if (auto id = non_empty_string(record, "id")) return id;
    if (auto jar = non_empty_string(record, "jar")) return jar;
    return std::string("unknown");
}

bool detect_version_change(const fs::path& data_dir) {
    const auto version = recorded_version(data_dir, true);
    if (!version) return false;
    std::optional<std::string> previous;
    if (auto text = zm_paths::read_to_string(data_dir / kGameVersionFile)) {
        previous = std::string(zm_paths::trim_white_space(*text));
    }
    // A missing or blank marker is no change: there is no earlier version to compare with, so the
    // current one is adopted below and nothing is deleted.
    if (previous && !previous->empty() && *previous != *version) {
        zm_log::info("[UpdateController] Game version changed: {} -> {}", *previous, *version);
        return true;
    }
    // Written only when it differs: a run with nothing to do rewrites no file.
    if (!previous || *previous != *version || text_differs(data_dir, *version)) {
        write_game_version(data_dir, *version);
    }
    return false;
}

bool remove_paths_blocking(const std::vector<fs::path>& folders) {
    bool all_removed = true;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        const auto status = fs::status(folder, ec);
        // Tested before ec, because a missing path may set ec as well and is not a failure.
        if (status.type() == fs::file_type::not_found) continue;
        if (!ec) fs::remove_all(folder, ec);
        if (ec) {
            all_removed = false;
            zm_log::error("[UpdateController] Failed to remove {}: {}",
                          zm_paths::path_display(folder),
                          zm_paths::SysError::from_errno(ec.value()).text());
        }
    }
    return all_removed;
}

zm_rt::Awaitable<void> apply_version_change(std::shared_ptr<session::SyncSession> session) {
    session->report(SyncProgress::make("Версия игры изменилась, очистка данных...",
                                       ProgressStage::Checking, 1));
    // Awaited before the folder list is complete, since the outcome decides whether the mods may
    // be deleted.
    const session::BackupOutcome backup = co_await session::backup_mods(session);
    std::vector<fs::path> folders = {session->data_dir / "libraries", session->data_dir / "natives",
                                     session->data_dir / "assets"};
    // Without a backup the mods are the only copy left: they stay.
    if (backup != session::BackupOutcome::Failed) folders.push_back(session->game_dir / "mods");
    // The job holds its own copies of the list and the path, so it does not touch the session
    // while it runs.
    auto job = [folders = std::move(folders), data_dir = session->data_dir] {
        // A folder left behind keeps the change pending: the next start deletes again.
        if (!remove_paths_blocking(folders)) return;
        if (auto version = recorded_version(data_dir, false))
            write_game_version(data_dir, *version);
    };
    (void)co_await zm_rt::spawn_blocking(std::move(job));
}

}  // namespace zm_sync::version_change
