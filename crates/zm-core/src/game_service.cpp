/*
 * Reads and writes the launcher window's state under one mutex, so threads may share it.
 */
#include "game_service.h"

namespace zm_core {

WindowState GameService::window_state() const {
    std::lock_guard lock(window_mutex_);
    return window_state_;
}

void GameService::set_window_state(WindowState state) {
    std::lock_guard lock(window_mutex_);
    window_state_ = state;
}

}  // namespace zm_core
