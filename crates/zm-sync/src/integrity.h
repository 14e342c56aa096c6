#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zm_hash/cache.h"
#include "zm_rt/cancel.h"
#include "zm_sync/error.h"
#include "zm_sync/manifest.h"
#include "zm_sync/session.h"

// Once in seven days every file the signed manifest pins by SHA-256 in the
// client, libraries, natives, mods and resource packs is hashed afresh; a file
// that no longer matches is deleted, and the later stages of the run bring it back.
namespace zm_sync::integrity {

inline constexpr const char* kMarker = ".integrity_last_check";
inline constexpr double kIntervalMs = 604'800'000.0;

struct CheckItem {
    std::filesystem::path path;
    std::string sha256;

    bool operator==(const CheckItem&) const = default;
};

struct FileOutcome {
    enum class Kind : std::uint8_t { Intact, Removed, Missing };
    Kind kind = Kind::Missing;
    std::uint64_t size = 0;  // as the status query reported it; 0 for missing
};

// Appends one item per entry with a SHA-256 under `folder`: the key itself
// (plain) or its managed name, joined with safe_join; a refused key is left out.
void collect_expected_files(std::vector<CheckItem>& items, const std::filesystem::path& folder,
                            const FileMap& files, bool managed);

// The whole check list of a manifest, in the check's order.
std::vector<CheckItem> expected_files(const FileManifest& manifest,
                                      const std::filesystem::path& data_dir,
                                      const std::filesystem::path& game_dir);

// Whether the check is due by the marker's text (absent: unreadable) at `now_ms`.
bool check_due(const std::optional<std::string>& marker, double now_ms);

zm_rt::Awaitable<std::expected<FileOutcome, SyncError>> check_file_task(
    CheckItem item, zm_rt::CancellationToken cancel,
    std::shared_ptr<zm_hash::cache::HashCache> cache);

// The start time as whole milliseconds (truncated, saturated); failures ignored.
void write_last_check_marker(const std::filesystem::path& data_dir, double start_ms);

// The stage half after the manifest: checks when due; fails only by cancellation.
zm_rt::Awaitable<std::expected<void, SyncError>> run_scheduled_check(
    std::shared_ptr<session::SyncSession> session, FileManifest manifest);

}  // namespace zm_sync::integrity
