/*
 * Drives a launch from the player's options to a started game. launch_game probes the server,
 * which decides between the offline path, using local files and the saved command, and the online
 * path, which first prepares the files. Server selection may run beside that preparation;
 * ServerChoice hides whether the address is already known or still pending. Both paths refresh the
 * player's session, fill a GameStartRequest and end in start_game, and their errors come back to
 * launch_game, which reports them in one place.
 */
#include "launch/launch_command.h"

#include <algorithm>
#include <cctype>

#include "../reconnect.h"
#include "../servers/select.h"
#include "launch/errors.h"
#include "launch/game_start.h"
#include "launch/launch_token.h"
#include "launch/phase_clock.h"
#include "launch/prepare_online.h"
#include "launch/progress.h"
#include "zm_auth/service.h"
#include "zm_log/logger.h"
#include "zm_paths/read.h"
#include "zm_paths/stat.h"
#include "zm_rt/parallel.h"

namespace zm_core::launch {

namespace {

using Outcome = std::expected<LaunchOutcome, CommandError>;
using Step = std::expected<void, CommandError>;

// An empty text counts as blank. The unsigned char parameter matters because isspace is undefined
// for negative values, which bytes of non-ASCII UTF-8 text can be where char is signed.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

void report(EventService& events, std::string_view title, zm_sync::ProgressStage stage,
            std::optional<std::string_view> detail = std::nullopt) {
    auto progress = zm_sync::SyncProgress::make(title, stage, 1);
    if (detail) progress = std::move(progress).with_detail(*detail);
    emit_progress(events, std::move(progress));
}

CommandError no_files_error() {
    return CommandError::make(CommandErrorCode::Network, kNoFilesText);
}

// The game directory is read from the settings at each call, so the context reflects the value at
// the moment the start is assembled.
GameStartContext start_context(const LaunchServices& services) {
    return GameStartContext{
        .launcher_dir = services.state->dirs.launcher_dir,
        .data_dir = services.state->dirs.data_dir,
        .game_dir = services.settings->game_dir(),
        .launcher_version = services.state->deployment.launcher_version,
        .default_server_address = services.state->deployment.default_server_address,
        .game = services.game,
        .events = services.events,
    };
}

zm_rt::Awaitable<Step> launch_offline(const LaunchServices& services,
                                      zm_game::GameLaunchOptions options, std::string server) {
    report(*services.events, "Проверка локальных файлов...", zm_sync::ProgressStage::Checking);
    const auto client = services.state->dirs.data_dir / "client";
    // Only the presence of these two files is tested. Together with the saved command read below,
    // they are what an offline start requires here, and each one missing gives the same error
    // text.
    if (!zm_paths::stat_file(client / "client.jar") ||
        !zm_paths::stat_file(client / "version.json")) {
        co_return std::unexpected(no_files_error());
    }
    report(*services.events, "Запуск игры в оффлайн режиме...", zm_sync::ProgressStage::Launching);
    auto saved = zm_paths::read_to_string(services.state->dirs.data_dir / ".start_command");
    if (!saved) co_return std::unexpected(no_files_error());
    if (is_blank(*saved)) {
        zm_log::warn("[IPC] .start_command is empty — need at least one online launch first");
        co_return std::unexpected(no_files_error());
    }
    // The refresh is tried offline too, and an empty result does not stop the launch: the request
    // simply carries no session. The launch token stays empty because this path does not ask the
    // API for one.
    auto session = co_await ensure_fresh_token(services.auth, options.username);
    GameStartRequest request{
        .template_text = std::move(*saved),
        .session = std::move(session),
        .launch_token = std::nullopt,
        .options = std::move(options),
        .server_address = std::move(server),
    };
    auto context = start_context(services);
    auto started = co_await start_game(std::move(context), std::move(request));
    if (!started) co_return std::unexpected(std::move(started.error()));
    zm_log::info("[IPC] Game started successfully in offline mode");
    co_return Step{};
}

zm_rt::Awaitable<Step> launch_online(const LaunchServices& services,
                                     zm_game::GameLaunchOptions options, ServerChoice choice,
                                     bool serial) {
    GameSyncServices sync{
        .state = services.state,
        .sync = services.sync,
        .events = services.events,
        .game_dir = services.settings->game_dir(),
        .addon_step = services.addon_step,
    };
    auto prepared = co_await prepare_online(std::move(sync), services.game, serial);
    // Leaving early destroys the choice parameter, which aborts a server selection that is still
    // running.
    if (!prepared) co_return std::unexpected(std::move(prepared.error()));

    PhaseClock phase = PhaseClock::clock::now();
    report(*services.events, "Проверка аккаунта Microsoft", zm_sync::ProgressStage::Checking,
           "Авторизация...");
    auto session = co_await ensure_fresh_token(services.auth, options.username);
    report(*services.events, "Запуск игры...", zm_sync::ProgressStage::Launching);
    std::optional<std::string> token;
    // The token request needs the profile id, so a player without a session or id skips it. A
    // failed request also leaves the token empty, and the game is started without one.
    if (session && session->uuid) {
        token =
            co_await request_launch_token(services.state->api, *session->uuid, options.username);
    }
    log_phase_time("auth+token", phase);
    // Collected as late as possible, so a selection running in parallel has had the whole
    // preparation and sign-in time to finish. The phase logged next is therefore just the
    // remaining wait.
    auto server = co_await choice.take(services.state->deployment.default_server_address);
    log_phase_time("server-select wait", phase);
    GameStartRequest request{
        .template_text = std::move(*prepared),
        .session = std::move(session),
        .launch_token = std::move(token),
        .options = std::move(options),
        .server_address = std::move(server),
    };
    auto context = start_context(services);
    auto started = co_await start_game(std::move(context), std::move(request));
    if (!started) co_return std::unexpected(std::move(started.error()));
    log_phase_time("spawn", phase);
    co_return Step{};
}

}  // namespace

ServerChoice ServerChoice::ready(std::string address) {
    ServerChoice choice;
    choice.ready_ = std::move(address);
    return choice;
}

ServerChoice ServerChoice::spawned(zm_rt::JoinHandle<std::string> task) {
    ServerChoice choice;
    choice.task_ = std::move(task);
    return choice;
}

ServerChoice::~ServerChoice() {
    // take clears the handle once the task has been joined, so this reaches only a task nobody has
    // finished waiting for.
    if (task_) task_.abort();
}

zm_rt::Awaitable<std::string> ServerChoice::take(std::string fallback) {
    // A ready address is copied and can be taken again. A task's result can be taken once; after
    // that the handle is empty and a further call returns the fallback.
    if (ready_) co_return *ready_;
    if (!task_) co_return fallback;
    auto finished = co_await task_.join();
    task_ = {};
    if (!finished) co_return fallback;
    co_return std::move(*finished);
}

zm_rt::Awaitable<std::optional<zm_game::LaunchSession>> ensure_fresh_token(
    std::shared_ptr<const AuthService> auth, std::string name) {
    auto session = co_await zm_auth::service::refresh_if_expiring(std::move(auth), std::move(name));
    // An empty access token is treated like a missing session, so callers never get a session
    // without a token.
    if (!session || session->access_token.empty()) co_return std::nullopt;
    zm_game::LaunchSession launch{session->access_token, std::nullopt};
    // The profile is free-form JSON, so its shape is checked before the id is read. A missing or
    // non-string id leaves uuid empty but keeps the session, and launch_online then skips the
    // launch token.
    if (session->profile.is_object()) {
        auto id = session->profile.find("id");
        if (id != session->profile.end() && id->is_string()) launch.uuid = id->get<std::string>();
    }
    co_return launch;
}

zm_rt::Awaitable<Outcome> launch_game(LaunchServices services, zm_game::GameLaunchOptions options) {
    // Replaced before anything else uses the name, so the log, the session refresh and the game
    // all see the same one.
    if (is_blank(options.username)) options.username = "Player";
    const auto started_at = PhaseClock::clock::now();
    PhaseClock phase = started_at;

    const bool online = co_await probe_server(services.state, services.reconnect, true);
    const bool offline = !online;
    services.reconnect->set_offline_mode(offline);
    zm_log::info("[IPC] Starting game with username: {}, offline mode: {}", options.username,
                 offline);

    const auto& forced_serial = services.game->seams.serial_launch;
    // An override in the game service's seams wins, whether it is true or false; the pipeline's
    // own setting counts only when there is none.
    const bool serial = forced_serial ? *forced_serial : zm_sync::pipeline::serial_mode_enabled();
    auto selection = servers::select_server(services.state, services.reconnect, offline);
    std::optional<ServerChoice> choice;
    // Offline and serial launches wait for the selection right here, so nothing runs beside the
    // later steps. Otherwise it becomes a task on the current executor and overlaps with the file
    // preparation in launch_online.
    if (offline || serial) {
        choice = ServerChoice::ready(co_await std::move(selection));
    } else {
        const auto ex = zm_rt::detail::task_executor(co_await asio::this_coro::executor);
        choice = ServerChoice::spawned(zm_rt::spawn(ex, std::move(selection)));
    }
    log_phase_time("preflight", phase);

    Step step;
    if (offline) {
        auto server = co_await choice->take(services.state->deployment.default_server_address);
        step = co_await launch_offline(services, options, std::move(server));
    } else {
        step = co_await launch_online(services, options, std::move(*choice), serial);
    }
    // Moving the choice out does not empty the optional, so the leftover object is dropped
    // explicitly before the result is handled.
    choice.reset();

    if (!step) {
        // A cancelled launch returns its error without an error log line or a Failed event. Other
        // errors produce both: the log gets message, while the interface gets display.
        if (step.error().kind.is(CommandErrorCode::Cancelled))
            co_return std::unexpected(step.error());
        zm_log::error("[IPC] Launch failed: {}", step.error().message);
        auto failed =
            zm_sync::SyncProgress::make(step.error().display, zm_sync::ProgressStage::Failed, 0);
        emit_progress(*services.events, std::move(failed));
        co_return std::unexpected(step.error());
    }
    const auto total =
        std::chrono::duration_cast<std::chrono::milliseconds>(PhaseClock::clock::now() - started_at)
            .count();
    zm_log::info("[Perf] launch total (to spawn): {} ms", total);
    co_return LaunchOutcome{offline};
}

}  // namespace zm_core::launch
