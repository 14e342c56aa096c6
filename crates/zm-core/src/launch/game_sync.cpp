/*
 * Assembles a sync session from the core's services and runs the file pipeline over it.
 * make_sync_session builds the session, whose progress reports flow into the launch events, and
 * run_game_sync consumes that session together with the add-on step and a timestamp.
 */
#include "launch/game_sync.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>

#include "launch/progress.h"

namespace zm_core::launch {

std::shared_ptr<zm_sync::session::SyncSession> make_sync_session(const GameSyncServices& services) {
    // The progress callback captures its own shared pointer to the event service, so it stays
    // valid after the services reference is gone.
    zm_sync::session::SessionParts parts{
        .api = services.state->api,
        .data_dir = services.state->dirs.data_dir,
        .game_dir = services.game_dir,
        .hash_cache = services.sync->hash_cache,
        .progress =
            [events = services.events](zm_sync::SyncProgress report) {
                emit_progress(*events, std::move(report));
            },
        .parent_cancel = services.state->cancel_token,
        .asset_base_url = services.state->deployment.asset_base_url(),
    };
    return zm_sync::session::SyncSession::create(std::move(parts));
}

zm_rt::Awaitable<std::expected<void, zm_sync::SyncError>> run_game_sync(
    const GameSyncServices& services, std::shared_ptr<zm_sync::session::SyncSession> session,
    zm_sync::pipeline::JavaReady java_ready, bool serial) {
    // Calling an unset std::function would throw, hence the explicit empty step. The step is built
    // before the session is moved into the pipeline.
    zm_sync::pipeline::AddonStep addons =
        services.addon_step ? services.addon_step(session) : zm_sync::pipeline::no_addon_step();
    // Taken before the pipeline starts, so it marks the beginning of the run.
    auto installed_at = utc_now_text();
    co_return co_await zm_sync::pipeline::sync_game_files(std::move(session), std::move(java_ready),
                                                          std::move(installed_at), serial,
                                                          std::move(addons));
}

std::string utc_now_text() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // 1700000000123 ms leaves 123. Times before the epoch can give a negative remainder, which is
    // printed as 000.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", floor<seconds>(now), ms < 0 ? 0 : ms);
}

}  // namespace zm_core::launch
