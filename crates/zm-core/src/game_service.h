#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zm_core/types.h"
#include "zm_game/controller.h"
#include "zm_game/java.h"

namespace zm_core {

// The game process's state, shared with the launch code and the watchers.
struct GameRunState {
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> starting{false};
};

// What tests replace in the game run; the product keeps the defaults.
struct GameSeams {
    zm_game::controller::MonitorSettings monitor;
    // The program started again after a start-up crash; unset: this executable.
    std::function<std::expected<std::filesystem::path, std::string>()> relaunch_program;
    // Where the system Java is looked for; unset: JAVA_HOME and PATH of the process.
    std::function<zm_game::java::JavaLookup()> java_lookup;
    // Whether an online launch runs its steps one after the other; unset:
    // ZM_SYNC_SERIAL, read at each launch.
    std::optional<bool> serial_launch;
};

// The game run and its admission: whether a launch or the game is under way,
// the launcher window's state, which the game watchers follow, and the system
// Java found for the core's life.
class GameService {
  public:
    explicit GameService(GameSeams game_seams = {}) : seams(std::move(game_seams)) {}

    const GameSeams seams;
    const std::shared_ptr<GameRunState> run = std::make_shared<GameRunState>();
    const std::shared_ptr<zm_game::java::JavaCache> java_cache =
        std::make_shared<zm_game::java::JavaCache>();
    // Swapped to true by the launch that is let in; a second launch is refused.
    std::atomic<bool> launch_in_progress{false};

    bool is_game_running() const { return run->running->load(); }

    WindowState window_state() const;
    void set_window_state(WindowState state);
    // False only in the Closed state.
    bool is_window_open() const { return window_state() != WindowState::Closed; }

    zm_game::java::JavaLookup java_lookup() const {
        return seams.java_lookup ? seams.java_lookup()
                                 : zm_game::java::JavaLookup::from_environment();
    }

  private:
    mutable std::mutex window_mutex_;
    WindowState window_state_ = WindowState::ShownActive;
};

}  // namespace zm_core
