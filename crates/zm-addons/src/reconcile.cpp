/*
 * Brings the mods folder and the installed-add-ons record into line with the signed list. Under
 * the service lock it fetches the list, sweeps stale managed files, then walks the recorded
 * add-ons: one no longer listed is dropped from the record, a listed one has its files checked and
 * downloaded where needed. The record is saved once, at the end, so an earlier failure leaves the
 * state file as it was.
 */
#include <fmt/format.h>

#include <system_error>

#include "progress_relay.h"
#include "zm_addons/service.h"
#include "zm_log/logger.h"
#include "zm_paths/node.h"

namespace zm_addons::service {

namespace {

// Every file of one listed add-on present with its listed digest; a missing or
// changed one is downloaded again.
zm_rt::Awaitable<std::expected<void, AddonError>> refresh_files(
    const AddonService& service, const std::filesystem::path& mods,
    const zm_security::AddonDto& addon, const zm_rt::CancellationToken& cancel,
    const ReconcileCallback& progress) {
    if (!addon.files) co_return std::expected<void, AddonError>{};
    for (const auto& file : *addon.files) {
        // The base name, so that a listed folder part never reaches the disk.
        const std::string base = zm_paths::node::basename(file.file_name.value_or(""));
        // The folder part is already gone here, so this check mainly turns away empty names and
        // names without a .jar ending. One bad name ends the whole reconcile.
        auto name = state::validate_file_name(base);
        if (!name) co_return std::unexpected(AddonError{AddonError::InvalidFileName{base}});
        const auto target = mods / state::managed_file_name(*name);
        const std::string expected = file.sha256.value_or("");
        if (co_await file_matches(service, target, expected)) continue;

        std::string title = fmt::format("Обновление дополнения: {}", *name);
        // Sent directly rather than through the relay, so the title shows before the first bytes
        // arrive.
        if (progress) progress(ReconcileProgress{0, std::nullopt, std::nullopt, title});
        // The name is encoded to stay a single path segment: "my mod.jar" becomes "my%20mod.jar".
        const std::string url = zm_net::api::endpoint_url(
            service.api.base_url, "/api/addons/download/" + encode_uri_component(*name));
        auto relay = relay_reconcile_progress(service.now, std::move(title), progress);
        auto downloaded = co_await download_addon_file(service, url, target, expected, *name,
                                                       std::move(relay), cancel);
        if (!downloaded) co_return downloaded;
        zm_log::info("[IPC] Reconciled addon file: {}", *name);
    }
    co_return std::expected<void, AddonError>{};
}

}  // namespace

// The shared pointer is taken by value so that the coroutine keeps the service alive across its
// suspensions; refresh_files and fetch_signed_list borrow it by reference.
zm_rt::Awaitable<std::expected<void, AddonError>> reconcile(
    std::shared_ptr<const AddonService> service, std::filesystem::path game_dir,
    zm_rt::CancellationToken cancel, ReconcileCallback progress) {
    // Held to the end: remove_addon takes the same lock, so the two cannot interleave their load,
    // change and save of the state.
    auto guard = co_await service->lock->lock();
    // Fetched before anything on disk is touched, so a failed fetch or signature check leaves the
    // folder and the record alone.
    auto list = co_await fetch_signed_list(*service);
    if (!list) co_return std::unexpected(std::move(list.error()));

    const auto mods = game_dir / "mods";
    std::error_code ec;
    std::filesystem::create_directories(mods, ec);
    if (ec) co_return std::unexpected(AddonError{zm_paths::FsError("mkdir", mods, ec)});
    // The keep set covers the files of all listed add-ons, installed or not.
    remove_stale_files(mods, state::managed_names_of(*list));

    auto installed = state::load_state(service->launcher_dir);
    // The keys are copied first because the loop erases from `entries`, which would invalidate
    // iterators into it.
    std::vector<std::string> keys;
    for (const auto& entry : installed.entries) keys.push_back(entry.first);
    for (const auto& key : keys) {
        const zm_security::AddonDto* listed = nullptr;
        for (const auto& addon : *list) {
            if (addon.slug == key) {
                listed = &addon;
                break;
            }
        }
        if (listed == nullptr) {
            std::erase_if(installed.entries, [&](const auto& entry) { return entry.first == key; });
            zm_log::info("[IPC] Installed addon '{}' no longer on backend — removed", key);
            continue;
        }
        auto refreshed = co_await refresh_files(*service, mods, *listed, cancel, progress);
        if (!refreshed) co_return refreshed;
        state::upsert_installed(installed, key, state::InstalledAddon::from_dto(*listed));
    }
    (void)state::save_state(service->launcher_dir, installed);
    co_return std::expected<void, AddonError>{};
}

}  // namespace zm_addons::service
