#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zm_security/safe_join.h"
#include "zm_sync/error.h"
#include "zm_sync/manifest.h"
#include "zm_sync/plan_task.h"
#include "zm_sync/session.h"
#include "zm_sync/stage_downloads.h"
#include "zm_sync/zipx.h"

// The overrides stage: mods, resource packs, config and the other game files
// follow the signed manifest. Changed files come one by one from /override/;
// when much changed, the mods folder is missing, or the file method fails for
// any reason but cancellation, whole sections come from their archives.
namespace zm_sync::overrides {

using zipx::OverrideSection;

inline constexpr const char* kManifestTimestamp = ".manifest_timestamp";
inline constexpr double kArchiveRatio = 0.3;

// The section's folder: game dir's mods, resourcepacks or config, or the game dir itself.
std::filesystem::path target_dir(OverrideSection section, const std::filesystem::path& game_dir);
// "mods", "resourcepacks", "config", "other".
std::string_view section_name(OverrideSection section);
const FileMap& section_files(const FileManifest& manifest, OverrideSection section);

// The key's name on disk: its managed name in mods and resource packs, the key
// itself elsewhere.
std::expected<std::string, zm_security::ArchivePathError> local_name(OverrideSection section,
                                                                     std::string_view key);
// local_name joined under the section's folder with safe_join.
std::expected<std::filesystem::path, zm_security::ArchivePathError> local_path(
    OverrideSection section, const std::filesystem::path& game_dir, std::string_view key);

// base (trailing "/" removed) + "/override/" [+ section + "/"] + the key with
// each "/"-separated piece percent-encoded (all but A-Z a-z 0-9 - _ . ! ~ * ' ( )).
std::string override_url(std::string_view api_base, OverrideSection section, std::string_view key);

struct OverrideChange {
    std::string path;        // manifest key
    std::string local_name;  // the name on disk (the key itself when the key is refused)
    std::string url;
    std::optional<std::string> sha256;
    OverrideSection section = OverrideSection::Mods;

    bool operator==(const OverrideChange&) const = default;
};

struct OverridesPlan {
    std::vector<OverrideChange> mods, resourcepacks, config, other;
    bool mods_missing = false;

    std::size_t changed() const;
};

// One file: changed when missing, refused by the safe join, unreadable, or its
// SHA-256 (through the hash cache) differs; an existing file without a digest
// in the manifest is kept.
zm_rt::Awaitable<std::optional<OverrideChange>> check_override_file_task(
    OverrideSection section, std::string key, std::optional<std::string> sha256,
    std::shared_ptr<session::SyncSession> session);

zm_rt::Awaitable<std::vector<OverrideChange>> check_section(
    OverrideSection section, const FileMap& files, std::shared_ptr<session::SyncSession> session);

zm_rt::Awaitable<std::expected<OverridesPlan, SyncError>> plan_overrides(
    std::shared_ptr<session::SyncSession> session);

// Blocking. Removes the top-level regular "zm_" files (not "zm_addon_") of the
// folder that no key of `files` names; Fs "scandir" when it cannot be listed.
std::expected<void, SyncError> remove_obsolete_in_dir(const std::filesystem::path& dir,
                                                      const FileMap& files);

// Both managed folders, then the hash cache is saved.
zm_rt::Awaitable<std::expected<void, SyncError>> remove_obsolete_files(
    std::shared_ptr<session::SyncSession> session, FileManifest manifest);

zm_rt::Awaitable<std::expected<void, SyncError>> download_override_task(
    OverrideChange change, std::shared_ptr<StageDownloads> context);

// The archive method: mods.zip and resourcepacks.zip, on a full run also
// config.zip and other.zip, each downloaded into the data directory, unpacked
// and deleted. A cancellation is returned as it is; any other failure becomes
// ExtractFailed for that archive.
zm_rt::Awaitable<std::expected<void, SyncError>> apply_from_archives(
    std::shared_ptr<session::SyncSession> session, bool full_run);

// The manifest's timestamp in decimal; never fails.
void write_manifest_timestamp(const std::filesystem::path& data_dir,
                              std::optional<std::int64_t> timestamp);

zm_rt::Awaitable<std::expected<void, SyncError>> apply_manifest_method(
    std::shared_ptr<session::SyncSession> session, bool full_run, bool mods_missing,
    std::optional<PlanTask<OverridesPlan>> plan);

// The stage.
zm_rt::Awaitable<std::expected<void, SyncError>> sync_overrides(
    std::shared_ptr<session::SyncSession> session, bool version_changed,
    std::optional<PlanTask<OverridesPlan>> plan = std::nullopt);

}  // namespace zm_sync::overrides
