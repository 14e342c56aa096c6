#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "zm_sync/error.h"
#include "zm_sync/metadata.h"
#include "zm_sync/plan_task.h"
#include "zm_sync/session.h"
#include "zm_sync/stage_downloads.h"

// The libraries stage: <data dir>/libraries holds every library of this
// platform. The unsigned list decides which local files are out of date; every
// download must match the signed manifest's digest for its fileName.
namespace zm_sync::libraries {

inline constexpr const char* kLibrariesDir = "libraries";

// What the check found for one entry.
struct LibraryCheck {
    enum class Kind : std::uint8_t {
        UpToDate,
        Missing,   // nothing in the way: no file, an unusable name, or an unreadable one
        Mismatch,  // a wrong file at `path`, deleted before the download
    };
    Kind kind = Kind::Missing;
    std::filesystem::path path;

    bool operator==(const LibraryCheck&) const = default;
};

struct LibrariesPlan {
    std::vector<LibraryFile> to_download;      // list order
    std::vector<std::filesystem::path> stale;  // list order
};

// The entries of this stage, in list order: no natives jar (":natives-" in the
// name) and a platform that is absent or exactly "osx".
std::vector<LibraryFile> retain_for_platform(std::vector<LibraryFile> list);

// `file_name` under `dir`, refused when it would leave the folder or name the
// folder itself: the unsigned list never decides a path outside it.
std::expected<std::filesystem::path, zm_security::ArchivePathError> library_path(
    const std::filesystem::path& dir, const std::string& file_name);

// One entry against the file under `dir`; sizes first, then digests through the
// hash cache. A file without any digest in the list is kept when the list's size
// matched or, without a size, when it has at least 1000 bytes.
zm_rt::Awaitable<LibraryCheck> check_library_task(LibraryFile entry, std::filesystem::path dir,
                                                  std::shared_ptr<session::SyncSession> session);

// Which files to delete and which to download; saves the hash cache and logs
// the plan's timings.
zm_rt::Awaitable<std::expected<LibrariesPlan, SyncError>> plan_libraries(
    std::shared_ptr<session::SyncSession> session);

// Downloads one entry against the manifest's digest and reports it; refuses an
// entry the manifest does not describe before any request.
zm_rt::Awaitable<std::expected<void, SyncError>> download_library_task(
    LibraryFile entry, std::shared_ptr<StageDownloads> context);

// The stage, with the background plan when one was started.
zm_rt::Awaitable<std::expected<void, SyncError>> sync_libraries(
    std::shared_ptr<session::SyncSession> session,
    std::optional<PlanTask<LibrariesPlan>> plan = std::nullopt);

}  // namespace zm_sync::libraries
