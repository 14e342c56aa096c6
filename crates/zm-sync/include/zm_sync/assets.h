#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zm_net/download.h"
#include "zm_sync/error.h"
#include "zm_sync/manifest.h"
#include "zm_sync/plan_task.h"
#include "zm_sync/retry_budget.h"
#include "zm_sync/session.h"

// The assets stage: the objects of the signed asset index live under
// <data dir>/assets/objects/<hh>/<hash>, and assets/indexes/index.json lists
// them. Missing objects are downloaded in rounds against their SHA-1.
namespace zm_sync::assets {

inline constexpr const char* kAssetsDir = "assets";
inline constexpr const char* kObjectsDir = "objects";
inline constexpr const char* kIndexesDir = "indexes";
inline constexpr const char* kIndexFile = "index.json";

// Whether `hash` may name an object: exactly 40 lower-case hexadecimal digits.
// Any other text never becomes a path.
bool is_object_hash(std::string_view hash);

// One distinct object of the plan.
struct AssetObject {
    std::string hash;
    std::string rel_path;  // "<hh>/<hash>"; empty for a hash that names no object
    std::string url;       // the asset base and rel_path; empty likewise
    std::int64_t size = 0;

    bool operator==(const AssetObject&) const = default;
};

// The object of `hash` on the host at `base`; a hash that is not an object hash
// gets no path and no URL.
AssetObject object_url(std::string_view hash, std::string_view base);

enum class Presence : std::uint8_t {
    Present,
    Missing,
    NeedsDigest,  // a regular file, but the index gives no positive size
};

struct PresenceItem {
    std::string rel_path;
    std::int64_t size = 0;
};

// Blocking: one answer per item, in item order, from the file's metadata alone
// (links followed): a regular file of the index's positive size is present, one
// without a positive size in the index needs its digest, anything else is missing.
std::vector<Presence> check_objects_present_blocking(const std::filesystem::path& objects_dir,
                                                     const std::vector<PresenceItem>& items);

struct AssetsPlan {
    AssetFilesResponse index;
    std::vector<AssetObject> missing;  // plan order; unusable hashes included, to fail
};

// The distinct objects and which of them are missing; saves the hash cache and
// logs the plan's timings.
zm_rt::Awaitable<std::expected<AssetsPlan, SyncError>> plan_assets(
    std::shared_ptr<session::SyncSession> session);

// index.json: {"objects":{name:{"hash":…,"size":…},…}} in index order, compact.
std::string index_file_text(const AssetFilesResponse& index);

// What the download tasks of one stage share over all its rounds.
struct AssetDownloadShared {
    std::filesystem::path objects_dir;
    std::shared_ptr<session::SyncSession> session;
    std::uint64_t total = 0;  // missing objects of the plan
    std::atomic<std::uint64_t> bytes_done{0};
    std::atomic<std::uint64_t> objects_done{0};
    std::mutex speed_mutex;  // guards speed
    zm_net::download::SpeedMeter speed;
    std::mutex report_mutex;  // guards last_report; held while a report is sent
    std::chrono::steady_clock::time_point last_report;
};

// Downloads and verifies one object, then reports "done/total файлов" at most
// every 500 ms and always for the last object.
zm_rt::Awaitable<std::expected<void, SyncError>> download_object_task(
    AssetObject object, std::shared_ptr<AssetDownloadShared> shared);

// The window of the next round: halved (not below 2) when more than 30 % of the
// round's objects failed, else unchanged; it never grows.
std::size_t next_window(std::size_t window, std::size_t failed, std::size_t attempted);

// Rounds of the stage: a window that starts 8 wide and halves (not below 2)
// after a round in which more than 30 % failed; the failed objects are tried
// again after a pause. An object that failed three rounds ends the stage.
struct RoundRules {
    std::size_t first_window = 8;
    std::size_t max_rounds = retry::kAssetRounds;
    std::chrono::milliseconds pause{1000};
};

// The stage, with the background plan when one was started.
zm_rt::Awaitable<std::expected<void, SyncError>> sync_assets(
    std::shared_ptr<session::SyncSession> session,
    std::optional<PlanTask<AssetsPlan>> plan = std::nullopt, RoundRules rules = {});

}  // namespace zm_sync::assets
