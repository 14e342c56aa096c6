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

#include "zm_sync/error.h"
#include "zm_sync/metadata.h"
#include "zm_sync/options.h"
#include "zm_sync/plan_task.h"
#include "zm_sync/session.h"
#include "zm_sync/stage_downloads.h"

// The natives stage: <data dir>/natives holds, flat, the dynamic libraries of
// the natives jars that fit this operating system and processor. The marker
// .natives-manifest records the selection; while it matches, nothing is
// downloaded. The libraries are signed ad hoc once, recorded by .macos-signed.
namespace zm_sync::natives {

inline constexpr const char* kNativesDir = "natives";
inline constexpr const char* kNativesMarker = ".natives-manifest";
inline constexpr const char* kSignedMarker = ".macos-signed";

struct NativesPlan {
    std::vector<LibraryFile> selected;  // list order
    std::string expected_text;          // the marker for `selected`
    bool current = false;               // the marker on disk says the same
};

// Whether the classifier of `name` (after its last ":") fits the words.
bool classifier_matches(std::string_view name, std::string_view os, std::string_view arch);

// The entries whose classifier fits, in list order, except a jar naming no
// processor when the same artifact ("group:artifact") has one built for `arch`:
// their libraries share names, and the processor's own build must win.
std::vector<LibraryFile> select_natives(const std::vector<LibraryFile>& list, std::string_view os,
                                        std::string_view arch);

// "fileName:digest" lines (SHA-256, else SHA-1, lower case) sorted by UTF-16
// code units, joined by "\n", no final newline.
std::string natives_manifest_text(const std::vector<LibraryFile>& selected);

zm_rt::Awaitable<std::expected<NativesPlan, SyncError>> plan_natives(
    std::shared_ptr<session::SyncSession> session);

// Downloads one jar against the manifest's natives digest, unpacks it and deletes it.
zm_rt::Awaitable<std::expected<void, SyncError>> download_native_task(
    LibraryFile entry, std::shared_ptr<StageDownloads> context);

// Blocking. Writes every .so/.dll/.dylib/.jnilib entry of the jar flat into
// `dir` under its base name. Each is written under a temporary name and renamed
// into place, so a library is always one whole file even when two jars being
// unpacked at once carry the same name (the last rename wins).
std::expected<void, SyncError> extract_native_blocking(const std::filesystem::path& jar,
                                                       const std::filesystem::path& dir);

// Blocking. Removes the dynamic libraries and both markers from `dir`.
void remove_stale_natives_blocking(const std::filesystem::path& dir);

// Blocking. Unless `force`, does nothing when .macos-signed exists. Clears the
// quarantine attribute of `dir`, signs every .dylib/.jnilib/.so ad hoc, one
// process after another, and writes .macos-signed with `now_ms`. Tool failures
// are ignored.
void sign_natives_macos(const std::filesystem::path& dir, bool force, const MacTools& tools,
                        std::int64_t now_ms);

// The stage, with the background plan when one was started.
zm_rt::Awaitable<std::expected<void, SyncError>> sync_natives(
    std::shared_ptr<session::SyncSession> session,
    std::optional<PlanTask<NativesPlan>> plan = std::nullopt);

}  // namespace zm_sync::natives
