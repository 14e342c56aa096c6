#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "zm_core/types.h"

namespace zm_core {

// The game process's state, shared with the launch code and the watchers.
struct GameRunState {
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> starting{false};
};

// The game run and its admission: whether a launch or the game is under way,
// and the launcher window's state, which the game watchers follow.
class GameService {
  public:
    const std::shared_ptr<GameRunState> run = std::make_shared<GameRunState>();
    // Swapped to true by the launch that is let in; a second launch is refused.
    std::atomic<bool> launch_in_progress{false};

    bool is_game_running() const { return run->running->load(); }

    WindowState window_state() const;
    void set_window_state(WindowState state);

  private:
    mutable std::mutex window_mutex_;
    WindowState window_state_ = WindowState::ShownActive;
};

}  // namespace zm_core
