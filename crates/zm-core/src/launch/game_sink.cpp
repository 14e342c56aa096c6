/*
 * Translates the game controller's events into core events for the rest of the launcher. Output
 * lines and the game's start and end are passed on, while window actions become window commands.
 * Hiding also records the new state in GameService, and a relaunch starts another launcher process
 * before this one is told to quit.
 */
#include "game_sink.h"

#include <unistd.h>

#include <string>

#include "zm_log/logger.h"
#include "zm_platform/spawn.h"
#include "zm_selfupdate/install.h"

namespace zm_core::launch {

namespace {

using zm_game::controller::ControllerEvent;
using zm_game::controller::LauncherWindowAction;

CoreEvent window_command(WindowAction action) {
    return CoreEvent(event::WindowCommand{action});
}

}  // namespace

void GameEventSink::send(ControllerEvent controller_event) {
    // The event was taken by value, so its text can be moved out instead of copied.
    if (auto* output = std::get_if<ControllerEvent::Output>(&controller_event.value)) {
        event::GameOutput line;
        line.stream = output->is_stderr ? OutputStream::Stderr : OutputStream::Stdout;
        line.line = std::move(output->line);
        events_->emit(CoreEvent(std::move(line)));
    } else if (std::holds_alternative<ControllerEvent::GameRunning>(controller_event.value)) {
        events_->emit(CoreEvent(event::GameRunning{}));
    } else if (std::holds_alternative<ControllerEvent::GameFinished>(controller_event.value)) {
        events_->emit(CoreEvent(event::GameExited{}));
    } else if (auto* window = std::get_if<ControllerEvent::WindowAction>(&controller_event.value)) {
        switch (window->action) {
            case LauncherWindowAction::HideLauncher:
                // Recorded before the command goes out, so whoever reacts to the event already
                // reads Hidden.
                game_->set_window_state(WindowState::Hidden);
                events_->emit(window_command(WindowAction::Hide));
                break;
            case LauncherWindowAction::ShowLauncher:
                events_->emit(window_command(WindowAction::Show));
                break;
            case LauncherWindowAction::QuitLauncher:
                events_->emit(window_command(WindowAction::Quit));
                break;
            case LauncherWindowAction::RelaunchLauncher:
                // Comes before Quit because the new process is given this one's pid, which has to
                // belong to a process still running.
                relaunch();
                events_->emit(window_command(WindowAction::Quit));
                break;
        }
    }
}

void GameEventSink::relaunch() {
    // Both branches give the same expected type: the seam's answer when it is set, otherwise the
    // running executable, with its error turned into text.
    std::expected<std::filesystem::path, std::string> program =
        game_->seams.relaunch_program ? game_->seams.relaunch_program() : [] {
            auto exe = zm_selfupdate::current_executable();
            return exe ? std::expected<std::filesystem::path, std::string>(*exe)
                       : std::unexpected(exe.error().text());
        }();
    if (!program) {
        zm_log::error("[GameController] Failed to relaunch launcher: {}", program.error());
        return;
    }
    auto started =
        zm_platform::spawn_detached(program->string(), "--wait-pid", std::to_string(::getpid()));
    if (!started) {
        zm_log::error("[GameController] Failed to relaunch launcher: {}", started.error().text());
    }
}

// `state` must be the number of a WindowState enumerator, as the cast takes it unchanged.
void set_window_state(GameService& game, std::uint8_t state) {
    game.set_window_state(static_cast<WindowState>(state));
}

}  // namespace zm_core::launch
