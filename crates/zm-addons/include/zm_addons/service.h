#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zm_addons/error.h"
#include "zm_addons/state.h"
#include "zm_hash/cache.h"
#include "zm_hash/progress.h"
#include "zm_net/api.h"
#include "zm_rt/async_mutex.h"
#include "zm_rt/cancel.h"
#include "zm_rt/task.h"
#include "zm_security/signed_documents.h"

namespace zm_addons {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// What every add-on operation works with. The lock orders the listing, the
// install, the removal and the sync's reconcile: one at a time changes
// "addons-state.json" and the "zm_addon_" files.
struct AddonService {
    zm_net::api::ApiClient api;
    std::filesystem::path launcher_dir;
    std::shared_ptr<zm_hash::cache::HashCache> hash_cache;
    // True while the game the launcher started runs; only the listing asks.
    std::function<bool()> is_game_running;
    std::shared_ptr<zm_rt::AsyncMutex> lock = std::make_shared<zm_rt::AsyncMutex>();
    // The clock of progress throttles and speed meters; tests hold it still.
    SteadyClock now = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace zm_addons

namespace zm_addons::service {

// One item of the add-on dialog's list.
struct ListedAddon {
    state::InstalledAddon addon;  // sizes below zero given as 0
    bool installed = false;
    bool local_only = false;  // from the state file: the signed list was unavailable
};

// The install's progress: percent 0..100 and the speed in MiB/s.
using InstallProgress = std::function<void(std::uint8_t percent, double speed)>;

// One progress report of the reconcile's downloads.
struct ReconcileProgress {
    double percent = 0;
    std::optional<double> speed;        // MiB/s
    std::optional<double> eta_seconds;  // remaining time
    std::string title;
};
using ReconcileCallback = std::function<void(ReconcileProgress)>;

// GET /api/addons (5 s), read and verified against the deployment's key.
// Every failure is List with the text the user reads; logs only success.
zm_rt::Awaitable<std::expected<std::vector<zm_security::AddonDto>, AddonError>> fetch_signed_list(
    const AddonService& service);

// The dialog's list: every signed add-on with its installed flag, tidying the
// mods folder and the state; the installed ones alone when the list is out of
// reach. Never fails.
zm_rt::Awaitable<std::vector<ListedAddon>> list_addons(std::shared_ptr<const AddonService> service,
                                                       std::filesystem::path game_dir);

// Places the add-on's jars, each verified against the signed list, and records it.
zm_rt::Awaitable<std::expected<void, AddonError>> install_addon(
    std::shared_ptr<const AddonService> service, std::filesystem::path game_dir, std::string slug,
    InstallProgress progress);

// Deletes the add-on's jars that no other installed add-on uses, and forgets it.
zm_rt::Awaitable<std::expected<void, AddonError>> remove_addon(
    std::shared_ptr<const AddonService> service, std::filesystem::path game_dir, std::string slug);

// The sync's add-on stage: installed add-ons brought in line with the signed
// list. An unavailable list is reported as List and changes nothing.
zm_rt::Awaitable<std::expected<void, AddonError>> reconcile(
    std::shared_ptr<const AddonService> service, std::filesystem::path game_dir,
    zm_rt::CancellationToken cancel, ReconcileCallback progress);

// Deletes every "zm_addon_" entry of the mods folder whose name is not in
// `keep`, logging each. Blocking.
void remove_stale_files(const std::filesystem::path& mods, const std::set<std::string>& keep);

// Percent-encoding of a URL component, the ECMAScript way.
std::string encode_uri_component(std::string_view text);

// Whether the file at `target` has the expected SHA-256 (any letter case),
// taken through the hash cache; any failure and an empty digest count as no.
zm_rt::Awaitable<bool> file_matches(const AddonService& service, std::filesystem::path target,
                                    std::string expected);

// One verified download into `target` (one transfer try per verification
// pass). A cancellation becomes Cancelled, any other failure Message.
zm_rt::Awaitable<std::expected<void, AddonError>> download_addon_file(
    const AddonService& service, std::string url, std::filesystem::path target,
    std::string expected, std::string name, zm_hash::ProgressCallback relay,
    std::optional<zm_rt::CancellationToken> cancel);

}  // namespace zm_addons::service
