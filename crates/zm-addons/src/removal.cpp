#include "zm_addons/service.h"
#include "zm_hash/remove.h"
#include "zm_log/logger.h"
#include "zm_paths/node.h"
#include "zm_paths/stat.h"

namespace zm_addons::service {

namespace {

// The base names of one add-on's files, into the set of files others still use.
void files_of_other_addons(std::set<std::string>& shared, const state::InstalledAddon& addon) {
    for (const auto& file : addon.files) shared.insert(zm_paths::node::basename(file.file_name));
}

std::vector<std::string> base_names(const std::vector<state::InstalledAddonFile>& files) {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(zm_paths::node::basename(file.file_name));
    return names;
}

zm_rt::Awaitable<std::vector<std::string>> names_to_remove(const AddonService& service,
                                                           const state::AddonsState& installed,
                                                           const std::string& slug) {
    if (const auto* addon = state::find_installed(installed, slug);
        addon && !addon->files.empty()) {
        co_return base_names(addon->files);
    }
    // Recorded without files (or not at all): the signed list names them, if
    // it can be had; without it there is nothing to delete.
    std::vector<std::string> names;
    auto list = co_await fetch_signed_list(service);
    if (!list) co_return names;
    for (const auto& addon : *list) {
        if (addon.slug != slug) continue;
        if (addon.files) {
            for (const auto& file : *addon.files) {
                names.push_back(zm_paths::node::basename(file.file_name.value_or("")));
            }
        }
        break;
    }
    co_return names;
}

}  // namespace

zm_rt::Awaitable<std::expected<void, AddonError>> remove_addon(
    std::shared_ptr<const AddonService> service, std::filesystem::path game_dir, std::string slug) {
    auto guard = co_await service->lock->lock();
    const auto mods = game_dir / "mods";
    auto installed = state::load_state(service->launcher_dir);
    const auto names = co_await names_to_remove(*service, installed, slug);
    std::set<std::string> shared;
    for (const auto& [key, addon] : installed.entries) {
        if (key != slug) files_of_other_addons(shared, addon);
    }
    for (const auto& name : names) {
        if (name.empty()) continue;
        if (shared.contains(name)) {
            zm_log::info("[IPC] Addon file kept (shared with another installed addon): {}", name);
            continue;
        }
        for (const auto& path : {mods / state::managed_file_name(name), mods / name}) {
            // A dangling link or nothing at all: nothing of ours to delete.
            if (!zm_paths::stat_file(path)) continue;
            auto removed = zm_hash::remove::remove_file_now(path);
            if (!removed) {
                co_return std::unexpected(
                    AddonError{zm_paths::FsError("unlink", path, std::move(removed.error()))});
            }
        }
        zm_log::info("[IPC] Addon file removed: {}", name);
    }
    std::erase_if(installed.entries, [&](const auto& entry) { return entry.first == slug; });
    // A removal that cannot be recorded would come back with the next sync.
    auto saved = state::save_state(service->launcher_dir, installed);
    if (!saved) co_return std::unexpected(AddonError{std::move(saved.error())});
    co_return std::expected<void, AddonError>{};
}

}  // namespace zm_addons::service
