/*
 * Takes one start request from a saved or fresh command template to a running Java process with a
 * watcher attached. start_game admits a single start at a time through the shared run state, then
 * start_admitted prepares the command, the Java path, the temporary folder and the environment
 * before it spawns anything. Failures up to that point only return an error, while a failed spawn
 * also leaves a crash record and events for an open window. After a successful spawn the running
 * flag is raised, the process record is written and the child moves to the monitor task, which
 * outlives the call.
 */
#include "game_start.h"

#include <sys/stat.h>

#include "errors.h"
#include "game_sink.h"
#include "java_tasks.h"
#include "zm_game/args.h"
#include "zm_game/classpath.h"
#include "zm_game/controller.h"
#include "zm_game/crash.h"
#include "zm_game/env.h"
#include "zm_game/jvm.h"
#include "zm_game/process.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_platform/hw.h"
#include "zm_rt/parallel.h"
#include "zm_rt/task.h"

namespace zm_core::launch {

namespace fs = std::filesystem;

namespace {

const char* flag(bool value) {
    return value ? "true" : "false";
}

// The Java executable must exist; one without execute bits gets them.
std::expected<void, zm_game::GameError> check_java(const fs::path& java) {
    // stat follows symbolic links, so a link to a Java executable passes and a dangling link
    // counts as not found.
    struct stat info {};
    if (::stat(java.c_str(), &info) != 0) {
        const std::string shown = zm_paths::path_display(java);
        zm_log::error("[GameController] Java executable not found: {}", shown);
        return std::unexpected(zm_game::GameError{zm_game::GameError::JavaNotFound{shown}});
    }
    // The mask covers the execute bits of owner, group and others, and one of them is enough: mode
    // 0644 gives 0 and becomes 0755, while 0744 gives 0100 and stays as it is. A failed chmod is
    // only logged, so the start goes on and the spawn itself decides.
    if ((info.st_mode & 0111) == 0) {
        zm_log::info("[GameController] Java lacks execute permission, attempting chmod +x...");
        if (::chmod(java.c_str(), 0755) != 0) {
            zm_log::error("[GameController] chmod failed: {}", zm_paths::SysError::last().text());
        }
    }
    return {};
}

// What the player sees when the game could not be started at all.
void report_spawn_failure(const GameStartContext& context, GameEventSink& sink,
                          const std::string& reason) {
    zm_log::error("[GameController] Failed to start game: {}", reason);
    // The crash record is written before the window check, so the reason is kept on disk even when
    // there is no window to receive the events below.
    zm_game::crash::write_last_crash(context.launcher_dir, "Failed to start: " + reason);
    if (!sink.is_window_open()) return;
    using zm_game::controller::ControllerEvent;
    sink.send(ControllerEvent{ControllerEvent::Output{"Failed to start game: " + reason, true}});
    sink.send(ControllerEvent{ControllerEvent::GameFinished{}});
    sink.send(ControllerEvent{
        ControllerEvent::WindowAction{zm_game::controller::LauncherWindowAction::ShowLauncher}});
}

zm_rt::Awaitable<std::expected<void, zm_game::GameError>> start_admitted(
    const GameStartContext& context, const GameStartRequest& request) {
    using zm_game::GameError;
    const auto& options = request.options;
    zm_log::info("[GameController] ========== GAME LAUNCH START ==========");
    zm_log::info("[GameController] Username: {}, reopenLauncher: {}, autoConnect: {}, ram: {}MB",
                 options.username, flag(options.reopen_launcher), flag(options.auto_connect),
                 options.ram);

    zm_game::args::CommandInputs inputs;
    inputs.template_text = request.template_text;
    inputs.session = request.session;
    inputs.username = options.username;
    inputs.auto_connect = options.auto_connect;
    inputs.server_address = request.server_address;
    inputs.default_server_address = context.default_server_address;
    inputs.data_dir = context.data_dir;
    inputs.game_dir = context.game_dir;
    // Preparing the command comes first, so an unusable template ends the start before the Java
    // detection and the temporary folder probe run.
    auto command = zm_game::args::prepare_command(inputs);
    if (!command) co_return std::unexpected(command.error());

    fs::path java;
    // A Java found on the system wins over the one under the data directory. The local path is
    // only assembled here; check_java tests whichever path was chosen just before the spawn.
    if (auto system_java = co_await java_detect_task(context.game)) {
        java = std::move(*system_java);
        zm_log::info("[GameController] Using system Java: {}", zm_paths::path_display(java));
    } else {
        zm_log::info("[GameController] No suitable system Java found, using local Java");
        java = context.data_dir / "java" / "bin" / "java";
        zm_log::info("[GameController] Using local Java: {}", zm_paths::path_display(java));
    }

    auto tokens = zm_game::args::template_tokens(*command);
    if (!tokens) co_return std::unexpected(tokens.error());
    const std::uint32_t ram_mb =
        zm_game::args::resolve_ram_mb(options.ram, zm_platform::hw::total_memory());

    // An empty optional inside a successful result means that no override is needed. The same
    // value goes into both the argument list and the child environment, so the two agree on the
    // temporary folder.
    auto tmp_override = probe_temp_dir(context.data_dir);
    if (!tmp_override) co_return std::unexpected(tmp_override.error());

    const std::vector<std::string> arguments = zm_game::args::build_argument_list(
        *tmp_override, ram_mb, request.launch_token, std::move(*tokens));
    if (const std::string* classpath = command->values.find("classpath")) {
        zm_game::classpath::log_classpath_diagnostics(*classpath);
    }

    if (auto usable = check_java(java); !usable) co_return std::unexpected(usable.error());

    zm_game::GameSpawn spawn;
    spawn.program = java;
    spawn.args = arguments;
    spawn.working_dir = context.game_dir;
    spawn.env = build_child_env(*tmp_override, options.gpu_preference);

    auto sink = std::make_shared<GameEventSink>(context.events, context.game);
    const auto started_at = std::chrono::system_clock::now();

    const auto& running = context.game->run->running;
    // Looks at the flag again because start_game reads running and takes starting in two separate
    // steps. Another start could set running and release starting between them, and this call
    // would then be admitted although a game already runs.
    if (running->load()) co_return std::unexpected(GameError{GameError::AlreadyRunning{}});

    // The access token and the launch token can be part of the arguments, so both are collected
    // for masking before the command line is logged. Any new secret argument has to be added to
    // this list as well.
    std::vector<std::string> secrets;
    if (request.session) secrets.push_back(request.session->access_token);
    if (request.launch_token) secrets.push_back(*request.launch_token);
    zm_log::info("[GameController] Spawning: {} {}", zm_paths::path_display(java),
                 zm_game::args::mask_for_log(arguments, secrets));

    auto child = zm_game::spawn_game(spawn);
    // The two audiences get different forms of the failure: the crash record and the events carry
    // the reason as text, and the caller gets it wrapped as SpawnFailed. The running flag has not
    // been raised yet, so there is nothing to roll back.
    if (!child) {
        const std::string reason = child.error().text();
        report_spawn_failure(context, *sink, reason);
        co_return std::unexpected(GameError{GameError::SpawnFailed{reason}});
    }
    // Copied out now because the child is moved into the monitor further down, while the process
    // record still needs the pid.
    const std::uint32_t pid = child->pid;
    zm_log::info("[GameController] Game process spawned, PID: {}", pid);
    // Raised while start_game still holds starting, so there is no moment after the spawn at which
    // both flags are false and a second start could slip in.
    running->exchange(true);

    write_game_process_record(context.launcher_dir, {pid, zm_paths::path_display(java),
                                                     zm_game::files::rfc3339_millis(started_at),
                                                     context.launcher_version});

    const auto ex = zm_rt::detail::task_executor(co_await asio::this_coro::executor);
    // Runs the monitor as a task of its own, so this coroutine can finish while the game is still
    // running. The monitor gets shared ownership of the sink, and the window state is sampled once
    // here as its starting value.
    zm_rt::spawn(ex,
                 zm_game::controller::monitor_game(
                     std::move(*child), context.game_dir, context.launcher_dir, sink, running,
                     sink->is_window_open(), options.reopen_launcher, context.game->seams.monitor));
    co_return std::expected<void, GameError>{};
}

}  // namespace

zm_rt::Awaitable<CommandResult> start_game(GameStartContext context, GameStartRequest request) {
    auto& run = *context.game->run;
    // The order of the two tests matters. With a game running, the short circuit leaves starting
    // untouched; otherwise exchange both tests and takes the flag in one atomic step, so of two
    // simultaneous calls only one reads false and goes on.
    if (run.running->load() || run.starting.exchange(true)) {
        zm_log::warn(
            "[GameController] Game is already running or launching, ignoring start request");
        co_return std::unexpected(
            game_error_to_command_error(zm_game::GameError{zm_game::GameError::AlreadyRunning{}}));
    }
    // Gives starting back on every way out of the coroutine, including errors and exceptions. It
    // is declared after the refusal above, because a refused call must not clear the flag that the
    // other start holds.
    struct Release {
        GameRunState& run;
        ~Release() { run.starting.store(false); }
    } release{run};
    auto started = co_await start_admitted(context, request);
    if (!started) co_return std::unexpected(game_error_to_command_error(started.error()));
    co_return CommandResult{};
}

std::expected<std::optional<fs::path>, zm_game::GameError> probe_temp_dir(
    const fs::path& data_dir) {
    if (zm_game::files::is_writable_dir(zm_game::files::system_temp_base())) return std::nullopt;
    const fs::path fallback = data_dir / "tmp";
    std::error_code ec;
    (void)fs::status(fallback, ec);
    // status also sets ec when the path does not exist, so this branch covers the missing folder.
    // With a data directory of /d, that creates /d/tmp together with any missing parents.
    if (ec) {
        fs::create_directories(fallback, ec);
        if (ec) {
            return std::unexpected(zm_game::GameError{zm_paths::FsError("mkdir", fallback, ec)});
        }
    }
    zm_log::warn("[GameController] System TEMP is not writable, using fallback tmpdir: {}",
                 zm_paths::path_display(fallback));
    return fallback;
}

zm_platform::EnvPairs build_child_env(const std::optional<fs::path>& tmp_override,
                                      zm_game::GpuPreference preference) {
    zm_log::info("[GameController] GPU preference: {}", zm_game::env::gpu_choice_text(preference));
    // Starts from the launcher's own environment, so the game inherits everything that the
    // temporary folder and the GPU choice do not change.
    return zm_game::env::child_environment(zm_game::env::inherited_environment(), tmp_override,
                                           preference);
}

void write_game_process_record(const fs::path& launcher_dir,
                               const zm_game::files::GameProcessRecord& record) {
    // The game is already running at this point, so a failed write must not turn the start into an
    // error.
    if (auto written = zm_game::files::write_process_record(launcher_dir, record); !written) {
        zm_log::warn("[GameController] Failed to save game PID: {}", written.error().text());
    }
}

}  // namespace zm_core::launch
