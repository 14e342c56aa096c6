/*
 * Follows a started game to its end and then tells the launcher window what to do. monitor_game
 * runs one task for each output pipe and one for the hide timer, waits for the process, lets the
 * output drain, clears the running state and only then decides. Exit code 0 shows or quits the
 * launcher; any other outcome goes to handle_crash, which stores a summary before it sends a
 * window action. The tasks share the event sink, the exit flag and the stderr buffer through
 * shared pointers, and the buffer is read only after its task has been joined.
 */
#include "zm_game/controller.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "zm_game/crash.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_rt/parallel.h"
#include "zm_rt/sleep.h"
#include "zm_rt/task.h"

namespace zm_game::controller {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string code_debug(const ExitOutcome& outcome) {
    return outcome.code ? fmt::format("Some({})", *outcome.code) : std::string("None");
}

// A signal that signal_name does not list still shows as Some("SIGUNKNOWN"), which keeps it apart
// from None.
std::string signal_debug(const ExitOutcome& outcome) {
    return outcome.signal ? fmt::format("Some(\"{}\")", crash::signal_name(*outcome.signal))
                          : std::string("None");
}

void send_action(GameEventSink& sink, LauncherWindowAction action) {
    sink.send(ControllerEvent{ControllerEvent::WindowAction{action}});
}

void clear_process_record(const fs::path& launcher_dir) {
    const fs::path record = launcher_dir / "game_process.json";
    // A record that is already gone counts as cleared. errno must be read straight after unlink,
    // before another call can change it.
    if (::unlink(record.c_str()) == 0 || errno == ENOENT) return;
    zm_log::warn("[GameController] Failed to clear game PID: {}",
                 zm_paths::SysError::last().text());
}

// Closes the output pipes of a game that has exited while something else (a
// child it left behind) still holds them open.
zm_rt::Awaitable<void> close_pipes_after(zm_rt::JoinHandle<void> out, zm_rt::JoinHandle<void> err,
                                         Clock::duration grace) {
    // monitor_game aborts this task as soon as both readers are done, so getting past the sleep
    // means that at least one pipe is still open.
    co_await zm_rt::sleep_for(grace);
    zm_log::warn("[GameController] Game output still open {}ms after exit, closing it",
                 std::chrono::duration_cast<std::chrono::milliseconds>(grace).count());
    // Stopping the readers is what lets the two joins in monitor_game return when a leftover child
    // never closes its end.
    out.abort();
    err.abort();
}

void handle_crash(const ExitOutcome& outcome, const std::string& stderr_text,
                  const fs::path& game_dir, const fs::path& launcher_dir, Clock::duration runtime,
                  bool window_open, GameEventSink& sink, const MonitorSettings& settings) {
    // Output made of white space alone counts as none.
    if (zm_paths::trim_white_space(stderr_text).empty()) {
        zm_log::warn(
            "[GameController] No stderr output captured (possible native/GPU driver crash)");
    } else {
        // Only the log is shortened, to 5000 UTF-16 units from the start; the summary below works
        // on the whole buffered text.
        zm_log::error("[GameController] Full stderr output:\n{}",
                      crash::truncate_utf16(stderr_text, 5000));
    }
    std::optional<std::string_view> signal;
    if (outcome.signal) signal = crash::signal_name(*outcome.signal);
    const auto runtime_ms = std::chrono::duration_cast<std::chrono::milliseconds>(runtime);
    // Stored before any window action goes out, so the text is already there for a launcher
    // started by that action.
    crash::write_last_crash(
        launcher_dir,
        crash::build_crash_summary(outcome.code, signal, stderr_text, game_dir, runtime_ms));
    // The cast drops the fraction, so a run of 9.9 s counts as 9. This test comes before the
    // window test: an early crash relaunches the launcher even while its window is open.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(runtime);
    if (seconds < settings.startup_crash_limit) {
        zm_log::warn("[GameController] Game crashed during startup! Relaunching launcher");
        send_action(sink, LauncherWindowAction::RelaunchLauncher);
    } else if (window_open) {
        zm_log::warn("[GameController] Game crashed after {}s of play, exit code: {}",
                     seconds.count(), code_debug(outcome));
        sink.send(ControllerEvent{ControllerEvent::GameFinished{}});
        send_action(sink, LauncherWindowAction::ShowLauncher);
    } else {
        // No window is left to show, so the launcher has to be started again.
        send_action(sink, LauncherWindowAction::RelaunchLauncher);
    }
}

}  // namespace

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references could dangle after the first suspension.
zm_rt::Awaitable<void> monitor_game(GameChild child, fs::path game_dir, fs::path launcher_dir,
                                    std::shared_ptr<GameEventSink> sink,
                                    std::shared_ptr<std::atomic<bool>> game_running,
                                    bool hide_enabled, bool reopen_launcher,
                                    MonitorSettings settings) {
    const auto started = Clock::now();
    const std::uint32_t pid = child.pid;
    ExitWatch watch(static_cast<pid_t>(pid));
    auto exited = std::make_shared<std::atomic<bool>>(false);
    auto stderr_buffer = std::make_shared<StderrBuffer>(settings.stderr_keep);

    const auto ex = zm_rt::detail::task_executor(co_await asio::this_coro::executor);
    // Each reader takes over its pipe, so the descriptor lives as long as that task needs it.
    auto out_task = zm_rt::spawn(
        ex, forward_stdout(std::move(child.stdout_pipe), sink, settings.output_window));
    auto err_task = zm_rt::spawn(ex, collect_stderr(std::move(child.stderr_pipe), stderr_buffer,
                                                    sink, settings.stderr_log_limit));
    auto timer_task =
        zm_rt::spawn(ex, hide_launcher_timer(sink, exited, hide_enabled, settings.hide_after));

    // The process is awaited before the pipes: a child of the game can hold them open long after
    // the game has ended.
    const ExitOutcome outcome = co_await watch.wait();
    // The run time ends with the process, whatever still holds its pipes.
    const auto runtime = Clock::now() - started;
    // The flag is set before the abort, so timer code that still runs until the abort takes hold
    // can see the exit.
    exited->store(true);
    timer_task.abort();

    // Started only now, so the grace period counts from the exit. The joins let the last output
    // arrive before the stderr text is analysed, and the abort afterwards keeps the closer from
    // acting on finished readers.
    auto closer = zm_rt::spawn(ex, close_pipes_after(out_task, err_task, settings.pipe_grace));
    co_await out_task.join();
    co_await err_task.join();
    closer.abort();

    // Cleared before any window event is sent, so whoever reacts to the event no longer finds a
    // game marked as running.
    game_running->store(false);
    clear_process_record(launcher_dir);

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(runtime);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(runtime);
    zm_log::info("[GameController] ========== GAME PROCESS EXITED ==========");
    zm_log::info("[GameController] Exit code: {}, signal: {}, runtime: {}ms ({}s), PID: {}",
                 code_debug(outcome), signal_debug(outcome), ms.count(), seconds.count(), pid);

    const bool window_open = sink->is_window_open();
    // An empty optional never equals 0, so a game ended by a signal, or one whose wait failed, is
    // handled as a crash.
    if (outcome.code == 0) {
        zm_log::info("[GameController] Game exited normally");
        // Showing the launcher needs both the player's choice and an open window; if either is
        // missing, the launcher quits.
        if (reopen_launcher && window_open) {
            send_action(*sink, LauncherWindowAction::ShowLauncher);
            sink->send(ControllerEvent{ControllerEvent::GameFinished{}});
        } else {
            zm_log::info("[GameController] Game closed normally, quitting launcher");
            send_action(*sink, LauncherWindowAction::QuitLauncher);
        }
        co_return;
    }
    handle_crash(outcome, stderr_buffer->text(), game_dir, launcher_dir, runtime, window_open,
                 *sink, settings);
}

}  // namespace zm_game::controller
