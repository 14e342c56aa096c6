/*
 * Connects the add-on service to the launcher's commands and to the sync pipeline. The list,
 * install and remove coroutines await the service and convert what it returns into the core's own
 * records and errors; install also forwards progress to the event service. The reconcile path
 * instead runs within a sync session, reports through that session and returns the pipeline's
 * failure type. Nothing is kept here between calls: state lives in the shared objects passed in.
 */
#include "addon_commands.h"

#include <utility>

#include "zm_addons/service.h"
#include "zm_sync/progress.h"

namespace zm_core {

namespace {

AddonListItem list_item_of(zm_addons::service::ListedAddon listed) {
    auto& addon = listed.addon;
    AddonListItem item;
    item.slug = std::move(addon.slug);
    item.name = std::move(addon.name);
    item.description = std::move(addon.description);
    item.icon_url = std::move(addon.icon_url);
    item.author = std::move(addon.author);
    item.page_url = std::move(addon.modrinth_url);
    for (auto& file : addon.files) {
        // A size of zero or below is stored as 0; a bare cast would turn -1 into
        // 18446744073709551615.
        item.files.push_back(AddonFileItem{
            std::move(file.file_name), file.size > 0 ? static_cast<std::uint64_t>(file.size) : 0,
            std::move(file.sha256)});
    }
    item.tags = std::move(addon.tags);
    item.installed = listed.installed;
    item.local_only = listed.local_only;
    return item;
}

zm_sync::SyncProgress stage_progress(zm_addons::service::ReconcileProgress report) {
    zm_sync::SyncProgress progress;
    progress.percent = report.percent;
    progress.speed = report.speed;
    progress.eta = report.eta_seconds;
    progress.title = std::move(report.title);
    // These counts stay at 0 of 1 for every report; movement shows in percent, speed, eta and
    // title.
    progress.done = 0;
    progress.total = 1;
    progress.stage = zm_sync::ProgressStage::InstallingMods;
    return progress;
}

// Both pointers are taken by value so that the coroutine frame owns them across the suspension:
// the session's game_dir and cancel are used for the call, and its report during it.
zm_rt::Awaitable<std::expected<void, zm_sync::pipeline::AddonStepFailure>> run_reconcile(
    std::shared_ptr<const AddonService> addons,
    std::shared_ptr<zm_sync::session::SyncSession> session) {
    auto forward = [session](zm_addons::service::ReconcileProgress report) {
        session->report(stage_progress(std::move(report)));
    };
    auto done = co_await zm_addons::service::reconcile(std::move(addons), session->game_dir,
                                                       session->cancel, std::move(forward));
    if (done) co_return std::expected<void, zm_sync::pipeline::AddonStepFailure>{};
    // The pipeline logs the skipped stage itself.
    co_return std::unexpected(zm_sync::pipeline::AddonStepFailure{
        done.error().is_list(), done.error().display(), done.error().is_cancelled()});
}

}  // namespace

// Cancellation is tested first, since it would otherwise end up as InvalidInput or Network. The
// display() text becomes both the log message and what the user sees.
CommandError to_command_error(zm_addons::AddonError error) {
    if (error.is_cancelled()) return CommandError::cancelled();
    const auto code =
        error.is_refusal() ? CommandErrorCode::InvalidInput : CommandErrorCode::Network;
    return CommandError::make(code, error.display());
}

zm_rt::Awaitable<std::vector<AddonListItem>> list_addons_task(
    std::shared_ptr<const AddonService> addons, std::filesystem::path game_dir) {
    auto listed = co_await zm_addons::service::list_addons(std::move(addons), std::move(game_dir));
    std::vector<AddonListItem> items;
    items.reserve(listed.size());
    for (auto& addon : listed) items.push_back(list_item_of(std::move(addon)));
    co_return items;
}

zm_rt::Awaitable<CommandResult> install_addon_task(std::shared_ptr<const AddonService> addons,
                                                   std::shared_ptr<EventService> events,
                                                   std::filesystem::path game_dir,
                                                   std::string slug) {
    // Holds its own copies of events and slug, so the callback does not depend on this coroutine's
    // variables; slug is not moved because the install call below still needs it.
    auto progress = [events, slug](std::uint8_t percent, double speed) {
        events->emit(CoreEvent(event::AddonProgress{percent, speed, slug}));
    };
    auto installed = co_await zm_addons::service::install_addon(
        std::move(addons), std::move(game_dir), slug, std::move(progress));
    if (!installed) co_return std::unexpected(to_command_error(std::move(installed.error())));
    co_return CommandResult{};
}

zm_rt::Awaitable<CommandResult> remove_addon_task(std::shared_ptr<const AddonService> addons,
                                                  std::filesystem::path game_dir,
                                                  std::string slug) {
    auto removed = co_await zm_addons::service::remove_addon(std::move(addons), std::move(game_dir),
                                                             std::move(slug));
    if (!removed) co_return std::unexpected(to_command_error(std::move(removed.error())));
    co_return CommandResult{};
}

// The returned function copies addons on each call instead of moving it, so one factory can serve
// several runs. run_reconcile takes both pointers by value, so a prepared step relies neither on
// the factory nor on the session reference staying alive.
AddonStepFactory addon_reconcile_step(std::shared_ptr<const AddonService> addons) {
    return [addons =
                std::move(addons)](const std::shared_ptr<zm_sync::session::SyncSession>& session) {
        return run_reconcile(addons, session);
    };
}

}  // namespace zm_core
