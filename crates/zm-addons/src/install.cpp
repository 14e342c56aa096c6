/*
 * Installs one add-on under the service lock: its slug is looked up in a freshly fetched signed
 * list, its jars are placed one after another in the mods folder, and the state file is written
 * last. Jars whose digest already matches are kept, and they count towards progress like
 * downloaded ones. The first failure ends the install before anything is recorded, while jars
 * placed up to then stay on disk.
 */
#include <system_error>

#include "progress_relay.h"
#include "zm_addons/service.h"
#include "zm_hash/remove.h"
#include "zm_log/logger.h"
#include "zm_net/api.h"

namespace zm_addons::service {

namespace {

// A zero or negative size counts as nothing, so it cannot wrap into a huge unsigned total: sizes
// 300, -1 and 100 add up to 400.
std::uint64_t counted_size(std::int64_t size) {
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// Expects the caller to hold the service lock; it does not take it itself. The reference
// parameters must outlive the coroutine, which install_addon ensures by awaiting it with its own
// copies.
zm_rt::Awaitable<std::expected<void, AddonError>> install_locked(
    const AddonService& service, const std::filesystem::path& game_dir, const std::string& slug,
    const InstallProgress& progress) {
    auto list = co_await fetch_signed_list(service);
    if (!list) co_return std::unexpected(std::move(list.error()));
    // Points into `list`, which therefore has to stay alive and unchanged until the record is
    // built from the entry at the end.
    const zm_security::AddonDto* entry = nullptr;
    for (const auto& addon : *list) {
        if (addon.slug == slug) {
            entry = &addon;
            break;
        }
    }
    if (entry == nullptr) co_return std::unexpected(AddonError{AddonError::NotInSignedList{}});

    const auto mods = game_dir / "mods";
    std::error_code ec;
    std::filesystem::create_directories(mods, ec);
    if (ec) co_return std::unexpected(AddonError{zm_paths::FsError("mkdir", mods, ec)});

    // An entry without files gives an empty vector: the loop is skipped, and the add-on is still
    // recorded as installed.
    const std::vector<zm_security::AddonFileDto> files =
        entry->files ? *entry->files : std::vector<zm_security::AddonFileDto>{};
    std::uint64_t total = 0;
    for (const auto& file : files) total += counted_size(file.size);
    std::uint64_t done = 0;
    auto meter = make_meter(service.now);
    // Captures by reference, so each call sees the current `done`; it is called after `done` has
    // grown by the finished file's size.
    auto report = [&] {
        if (progress) progress(install_percent(done, total), speed_of(*meter));
    };
    if (progress) progress(0, 0.0);

    for (const auto& file : files) {
        const std::string listed_name = file.file_name.value_or("");
        auto name = state::validate_file_name(listed_name);
        // Names are checked one by one as the loop reaches them, so a bad second name is refused
        // only after the first jar was placed.
        if (!name) co_return std::unexpected(AddonError{AddonError::InvalidFileName{listed_name}});
        // A copy under the plain name, left by a player or the 1.x launcher, goes.
        (void)zm_hash::remove::remove_file_now(mods / *name);
        const std::string managed = state::managed_file_name(*name);
        const auto target = mods / managed;
        const std::string expected = file.sha256.value_or("");
        const std::uint64_t size = counted_size(file.size);
        // The managed name depends only on the file name, so two add-ons listing the same jar
        // share one copy, and the second install needs no download.
        if (co_await file_matches(service, target, expected)) {
            zm_log::info("[IPC] Addon file already present (shared jar): {}", *name);
            done += size;
            report();
            continue;
        }
        const std::string url = zm_net::api::endpoint_url(
            service.api.base_url, "/api/addons/download/" + encode_uri_component(*name));
        auto relay = relay_file_progress(service.now, meter, progress, done, total);
        auto downloaded = co_await download_addon_file(service, url, target, expected, *name,
                                                       std::move(relay), std::nullopt);
        if (!downloaded) co_return std::unexpected(std::move(downloaded.error()));
        done += size;
        report();
        zm_log::info("[IPC] Addon file installed: {}", managed);
    }
    if (progress) progress(100, speed_of(*meter));

    // Loaded only after the downloads, still under the lock, so the change applies to the current
    // records and a failed download leaves the file untouched.
    auto installed = state::load_state(service.launcher_dir);
    state::upsert_installed(installed, slug, state::InstalledAddon::from_dto(*entry));
    // Unlike a listing, an install that cannot record itself has failed: the
    // player would see it as not installed.
    auto saved = state::save_state(service.launcher_dir, installed);
    if (!saved) co_return std::unexpected(AddonError{std::move(saved.error())});
    co_return std::expected<void, AddonError>{};
}

}  // namespace

zm_rt::Awaitable<std::expected<void, AddonError>> install_addon(
    std::shared_ptr<const AddonService> service, std::filesystem::path game_dir, std::string slug,
    InstallProgress progress) {
    // Held until the coroutine ends, so no listing or removal can change the jars or the state
    // between the downloads and the save.
    auto guard = co_await service->lock->lock();
    auto installed = co_await install_locked(*service, game_dir, slug, progress);
    if (!installed)
        zm_log::error("[IPC] Failed to download addon: {}", installed.error().display());
    co_return installed;
}

}  // namespace zm_addons::service
