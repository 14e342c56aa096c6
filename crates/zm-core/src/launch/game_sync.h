#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../core_state.h"
#include "../event_service.h"
#include "../sync_service.h"
#include "zm_sync/pipeline.h"

// The one place where a launch's sync run is put together from the core's
// services: the session, its progress sink and cancellation, and the run.
namespace zm_core::launch {

struct GameSyncServices {
    std::shared_ptr<const CoreState> state;
    std::shared_ptr<SyncService> sync;
    std::shared_ptr<EventService> events;
    std::filesystem::path game_dir;  // the effective game directory
    // The add-on reconcile of a run, prepared but not started; unset: nothing
    // to reconcile.
    std::function<zm_sync::pipeline::AddonStep(
        const std::shared_ptr<zm_sync::session::SyncSession>&)>
        addon_step;
};

// A fresh session: the API client, directories, hash cache, a sink into the
// launch progress events and a child of the core's cancellation token; its
// mods-backup flag starts cleared.
std::shared_ptr<zm_sync::session::SyncSession> make_sync_session(const GameSyncServices& services);

// Runs the product's stages over the session.
zm_rt::Awaitable<std::expected<void, zm_sync::SyncError>> run_game_sync(
    const GameSyncServices& services, std::shared_ptr<zm_sync::session::SyncSession> session,
    zm_sync::pipeline::JavaReady java_ready, bool serial);

// Now as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string utc_now_text();

}  // namespace zm_core::launch
