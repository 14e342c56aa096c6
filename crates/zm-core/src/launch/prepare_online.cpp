/*
 * Prepares an online launch in one coroutine and yields the template to start the game with. In
 * parallel mode the Java detection and the start-command fetch are spawned before the sync and run
 * beside it; in serial mode each is awaited in turn. The sync result is judged first, so when both
 * fail the user reads the sync's error. The template is saved only after its signature has
 * verified.
 */
#include "launch/prepare_online.h"

#include "launch/errors.h"
#include "launch/java_tasks.h"
#include "launch/phase_clock.h"
#include "launch/progress.h"
#include "launch/start_command.h"
#include "zm_rt/parallel.h"
#include "zm_rt/task.h"

namespace zm_core::launch {

namespace {

using FetchResult = std::expected<nlohmann::ordered_json, zm_net::api::ApiError>;

// An ApiError of whatever kind becomes a Network command error that keeps its own text.
CommandError api_failure(const zm_net::api::ApiError& error) {
    return CommandError::make(CommandErrorCode::Network, error.display());
}

}  // namespace

zm_rt::Awaitable<FetchResult> fetch_start_command(zm_net::api::ApiClient api) {
    co_return co_await zm_net::api::get_value(api, "/meta/start", kStartCommandTimeout);
}

zm_rt::Awaitable<std::expected<std::string, CommandError>> prepare_online(
    GameSyncServices services, std::shared_ptr<GameService> game, bool serial) {
    const auto ex = zm_rt::detail::task_executor(co_await asio::this_coro::executor);
    auto session = make_sync_session(services);

    auto prewarm_body = java_detect_prewarm_task(game);
    auto prewarm = zm_rt::spawn(ex, std::move(prewarm_body));
    std::optional<zm_sync::pipeline::JavaReady> java_ready;
    if (serial) {
        auto found = co_await prewarm.join();
        // A failed join and a detection that answered false both become known(false), so the sync
        // still runs.
        java_ready = zm_sync::pipeline::JavaReady::known(found && *found);
    } else {
        java_ready = zm_sync::pipeline::JavaReady::pending(prewarm);
    }

    // Stays empty in serial mode; the later test of this handle decides between joining a running
    // fetch and starting one on the spot.
    zm_rt::JoinHandle<FetchResult> fetch;
    if (!serial) {
        auto fetch_body = fetch_start_command(services.state->api);
        fetch = zm_rt::spawn(ex, std::move(fetch_body));
    }
    // A fetch still running when the preparation ends is not needed any more.
    struct AbortFetch {
        // The guard is declared after the handle it points to, so it is destroyed first and the
        // pointer still holds.
        zm_rt::JoinHandle<FetchResult>* handle;
        ~AbortFetch() {
            if (*handle) handle->abort();
        }
    } abort_fetch{&fetch};

    auto synced = co_await run_game_sync(services, session, std::move(*java_ready), serial);
    if (!synced) {
        prewarm.abort();
        // A run that failed after the shut-down began counts as cancelled, whatever
        // step noticed it first.
        if (synced.error().is_cancelled() || session->cancel.is_cancelled()) {
            co_return std::unexpected(CommandError::cancelled());
        }
        co_return std::unexpected(sync_error_to_command_error(synced.error()));
    }

    // The clock starts after the sync, so in parallel mode the logged time covers only what was
    // left of the fetch, not the whole request.
    PhaseClock phase = PhaseClock::clock::now();
    emit_progress(*services.events, zm_sync::SyncProgress::make("Получение параметров",
                                                                zm_sync::ProgressStage::Checking, 1)
                                        .with_detail("Подготовка к запуску..."));

    // This error remains only when the join itself fails; a fetch that finished puts its own value
    // or error here.
    FetchResult fetched =
        std::unexpected(zm_net::api::ApiError{zm_net::api::ApiError::Network{"fetch failed"}});
    if (fetch) {
        auto finished = co_await fetch.join();
        if (finished) fetched = std::move(*finished);
    } else {
        fetched = co_await fetch_start_command(services.state->api);
    }
    if (!fetched) co_return std::unexpected(api_failure(fetched.error()));

    auto chosen = verified_template(*fetched, services.state->api.signing_key);
    if (!chosen) co_return std::unexpected(std::move(chosen.error()));
    save_start_command(services.state->dirs.data_dir, *chosen);

    // The memoised documents go with the session before the game starts.
    session.reset();
    // Reached only on success: the error exits above leave without this save.
    services.sync->hash_cache->save();
    log_phase_time("start-command", phase);
    co_return std::move(*chosen);
}

}  // namespace zm_core::launch
