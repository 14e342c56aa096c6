#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "zm_game/process.h"
#include "zm_game/stderr_buffer.h"
#include "zm_platform/local_socket.h"
#include "zm_rt/asio.h"

namespace zm_game::controller {

enum class LauncherWindowAction : std::uint8_t {
    HideLauncher = 0,
    ShowLauncher = 1,
    QuitLauncher = 2,
    RelaunchLauncher = 3,  // start a new launcher, then quit this one
};

// What the watchers tell the launcher.
struct ControllerEvent {
    struct Output {
        std::string line;  // decoded and trimmed
        bool is_stderr = false;
    };
    struct GameRunning {};   // the game has run long enough for the launcher to hide
    struct GameFinished {};  // the run is over and the launcher stays open
    struct WindowAction {
        LauncherWindowAction action = LauncherWindowAction::ShowLauncher;
    };
    std::variant<Output, GameRunning, GameFinished, WindowAction> value;
};

// Where the watchers' events go; called from several threads at once.
class GameEventSink {
  public:
    virtual ~GameEventSink() = default;
    virtual void send(ControllerEvent event) = 0;
    // False only when the launcher has no window at all.
    virtual bool is_window_open() = 0;
};

// The watchers' durations and limits; tests shorten them.
struct MonitorSettings {
    // The game's run time after which the launcher hides.
    std::chrono::steady_clock::duration hide_after = std::chrono::seconds(15);
    // A crash within this many whole seconds counts as a start-up crash.
    std::chrono::seconds startup_crash_limit = std::chrono::seconds(120);
    // How long the output pipes may stay open after the process has exited (a
    // child of the game can hold them) before they are closed.
    std::chrono::steady_clock::duration pipe_grace = std::chrono::seconds(2);
    // At most one standard-output event per window.
    std::chrono::steady_clock::duration output_window = std::chrono::milliseconds(100);
    // Standard error logged per run before the log lines stop.
    std::size_t stderr_log_limit = std::size_t{1} << 20;
    // The first and the last this many bytes of standard error are kept.
    std::size_t stderr_keep = StderrBuffer::kKeep;
};

// Follows one game process to its end: forwards its output, hides the launcher
// after a while, then clears the game-running flag, removes "game_process.json",
// explains a crash in "last_crash.txt" and shows, quits or relaunches the
// launcher. Runs as a task of its own; the process's wait has a thread of its own.
zm_rt::Awaitable<void> monitor_game(GameChild child, std::filesystem::path game_dir,
                                    std::filesystem::path launcher_dir,
                                    std::shared_ptr<GameEventSink> sink,
                                    std::shared_ptr<std::atomic<bool>> game_running,
                                    bool hide_enabled, bool reopen_launcher,
                                    MonitorSettings settings = {});

// Standard output to the sink, at most one event per `window`: a chunk that comes
// sooner is held (a newer one replaces it) and sent when the window closes.
zm_rt::Awaitable<void> forward_stdout(zm_platform::UniqueFd pipe,
                                      std::shared_ptr<GameEventSink> sink,
                                      std::chrono::steady_clock::duration window);

// Standard error into `buffer`, the log (up to `log_limit` bytes per run) and the sink.
zm_rt::Awaitable<void> collect_stderr(zm_platform::UniqueFd pipe,
                                      std::shared_ptr<StderrBuffer> buffer,
                                      std::shared_ptr<GameEventSink> sink, std::size_t log_limit);

// After `delay`, hides the launcher unless the game has exited or hiding is off.
zm_rt::Awaitable<void> hide_launcher_timer(std::shared_ptr<GameEventSink> sink,
                                           std::shared_ptr<std::atomic<bool>> exited,
                                           bool hide_enabled,
                                           std::chrono::steady_clock::duration delay);

}  // namespace zm_game::controller
