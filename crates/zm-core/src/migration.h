#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zm_json/reader.h"
#include "zm_log/format.h"
#include "zm_paths/app_dirs.h"
#include "zm_paths/fs_error.h"

// The hand-over from the 1.x launcher, which kept its data in the same launcher
// directory: the first run over its data is stamped once in "launcher-state.json",
// and installer folders left behind by earlier self-updates are removed.
namespace zm_core::migration {

inline constexpr std::string_view kStateFile = "launcher-state.json";
inline constexpr std::uint32_t kCurrentSchema = 1;
inline constexpr std::string_view kCleanupPending = "pending";
// Names only the 1.x browser engine left in the launcher directory, in test order.
inline constexpr std::string_view kMarkers[] = {"Local State", "Cache", "GPUCache", "Code Cache",
                                                "Preferences"};
// Name prefix of the self-update's installer download folders in the temporary directory.
inline constexpr std::string_view kUpdatePrefix = "zelmora-launcher-update-";

// The migration record. `chromium_cleanup` is empty only when the file lacked the
// member: it counts as "pending", but a record read that way is written back in full.
struct LauncherState {
    std::uint32_t schema = kCurrentSchema;
    std::optional<std::string> migrated_from_1x_at;
    std::optional<std::string> chromium_cleanup = std::string(kCleanupPending);

    std::string_view cleanup() const {
        return chromium_cleanup ? std::string_view(*chromium_cleanup) : kCleanupPending;
    }

    friend bool operator==(const LauncherState&, const LauncherState&) = default;
};

enum class StateErrorKind {
    Missing,     // no file
    Unreadable,  // the file exists but cannot be read
    Malformed,   // not a valid record
};

class StateError {
  public:
    StateError(StateErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    StateErrorKind kind() const { return kind_; }
    std::string display() const;

  private:
    StateErrorKind kind_;
    std::string detail_;
};

// The record from the file's bytes: invalid UTF-8 repaired, a leading byte-order
// mark dropped, then exactly one JSON object with no repeated member.
std::expected<LauncherState, zm_json::JsonError> decode_state(std::string_view bytes);

// The record's file text: two-space indent, members in fixed order, no final line feed.
std::string encode_state(const LauncherState& state);

std::expected<LauncherState, StateError> read_state(const std::filesystem::path& path);
std::expected<void, zm_paths::FsError> write_state(const std::filesystem::path& path,
                                                   const LauncherState& state);

// One run of the migration with `now` as the stamp time. Every failure is logged
// and contained.
void migrate_from_1x(const zm_paths::AppDirs& dirs, zm_log::TimePoint now);

// The once-per-process blocking job started when the main window is first shown.
void migrate_from_1x_task(const zm_paths::AppDirs& dirs);

}  // namespace zm_core::migration
