/*
 * Builds the add-on dialog's list under the service lock, and uses the occasion to bring disk and
 * state in line with the signed list. Plain jars are renamed, stale managed jars deleted and
 * installed records refreshed before the items are made. When the signed list cannot be fetched,
 * none of this happens and the items come from the state file alone.
 */
#include <algorithm>
#include <system_error>

#include "zm_addons/service.h"
#include "zm_log/logger.h"
#include "zm_paths/node.h"
#include "zm_paths/stat.h"
#include "zm_paths/sys_error.h"

namespace zm_addons::service {

namespace {

// Jars the 1.x launcher left under their plain names get their managed names,
// unless a managed copy is there already.
void adopt_plain_jars(const std::filesystem::path& mods,
                      const std::vector<zm_security::AddonDto>& list) {
    for (const auto& addon : list) {
        if (!addon.files) continue;
        for (const auto& file : *addon.files) {
            // Both paths are built from the last component, so "x/a.jar" looks for "a.jar" and
            // renames it to "zm_addon_a.jar", never leaving the mods folder.
            const std::string base = zm_paths::node::basename(file.file_name.value_or(""));
            if (base.empty()) continue;
            const auto plain = mods / base;
            const auto managed = mods / state::managed_file_name(base);
            // The check for a managed copy matters because a POSIX rename silently replaces an
            // existing target.
            if (!zm_paths::stat_file(plain) || zm_paths::stat_file(managed)) continue;
            std::error_code ec;
            std::filesystem::rename(plain, managed, ec);
            if (ec) {
                zm_log::warn("[IPC] Failed to migrate addon {}: {}", base,
                             zm_paths::SysError::from_errno(ec.value()).text());
            } else {
                zm_log::info("[IPC] Migrated addon to zm_addon_: {}", base);
            }
        }
    }
}

// Clamps sizes only in the copy handed to the dialog; the state file keeps negative values as
// read.
ListedAddon item_of(state::InstalledAddon addon, bool installed, bool local_only) {
    for (auto& file : addon.files) file.size = std::max<std::int64_t>(file.size, 0);
    return ListedAddon{std::move(addon), installed, local_only};
}

}  // namespace

zm_rt::Awaitable<std::vector<ListedAddon>> list_addons(std::shared_ptr<const AddonService> service,
                                                       std::filesystem::path game_dir) {
    auto guard = co_await service->lock->lock();
    std::vector<ListedAddon> items;
    auto list = co_await fetch_signed_list(*service);
    if (!list) {
        zm_log::warn("[IPC] Addon list unavailable ({}) — showing locally installed addons",
                     list.error().display());
        // The loop keeps the temporary state alive until it ends, so its records can be moved out.
        for (auto& [key, addon] : state::load_state(service->launcher_dir).entries) {
            items.push_back(item_of(std::move(addon), true, true));
        }
        co_return items;
    }

    const auto mods = game_dir / "mods";
    // An unset callback counts as the game not running.
    const bool game_running = service->is_game_running && service->is_game_running();
    // Files the running game has open are not moved under it.
    if (!game_running) adopt_plain_jars(mods, *list);
    // The names kept are those of every listed add-on, installed or not; only managed jars the
    // list no longer mentions are deleted.
    remove_stale_files(mods, state::managed_names_of(*list));

    auto installed = state::load_state(service->launcher_dir);
    // Matched by entry key, not by the record's own slug, as find_installed does below.
    std::erase_if(installed.entries, [&](const auto& entry) {
        return std::none_of(list->begin(), list->end(),
                            [&](const auto& addon) { return addon.slug == entry.first; });
    });
    bool replaced = false;
    for (const auto& addon : *list) {
        for (auto& [key, record] : installed.entries) {
            if (key != addon.slug) continue;
            record = state::InstalledAddon::from_dto(addon);
            replaced = true;
            // Only the first entry with a given key is refreshed, the same one find_installed
            // returns.
            break;
        }
    }
    // The result can be dropped because save_state logs a failure itself, and the list is still
    // worth showing.
    if (replaced) (void)state::save_state(service->launcher_dir, installed);

    // Items follow the signed list's order and contents; the state decides only the installed
    // flag.
    for (const auto& addon : *list) {
        const bool is_installed = state::find_installed(installed, addon.slug) != nullptr;
        items.push_back(item_of(state::InstalledAddon::from_dto(addon), is_installed, false));
    }
    co_return items;
}

}  // namespace zm_addons::service
