#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addon_service.h"
#include "event_service.h"
#include "zm_addons/error.h"
#include "zm_core/backend.h"
#include "zm_core/command_error.h"
#include "zm_core/events.h"
#include "zm_core/types.h"
#include "zm_rt/task.h"
#include "zm_sync/pipeline.h"

// The add-on commands (list, install, remove) and the sync's add-on step.
namespace zm_core {

// Refusals are kind 13, a cancellation kind 16 ("Cancelled"), the rest kind 7.
CommandError to_command_error(zm_addons::AddonError error);

zm_rt::Awaitable<std::vector<AddonListItem>> list_addons_task(
    std::shared_ptr<const AddonService> addons, std::filesystem::path game_dir);

// Progress travels as AddonProgress events carrying the slug.
zm_rt::Awaitable<CommandResult> install_addon_task(std::shared_ptr<const AddonService> addons,
                                                   std::shared_ptr<EventService> events,
                                                   std::filesystem::path game_dir,
                                                   std::string slug);

zm_rt::Awaitable<CommandResult> remove_addon_task(std::shared_ptr<const AddonService> addons,
                                                  std::filesystem::path game_dir, std::string slug);

// The reconcile over a run's game folder, token and progress sink, its
// reports shown as stage 3; prepared, not started.
using AddonStepFactory = std::function<zm_sync::pipeline::AddonStep(
    const std::shared_ptr<zm_sync::session::SyncSession>&)>;
AddonStepFactory addon_reconcile_step(std::shared_ptr<const AddonService> addons);

}  // namespace zm_core
