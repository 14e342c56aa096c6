#pragma once

#include <memory>

#include "../event_service.h"
#include "../game_service.h"
#include "zm_game/controller.h"

namespace zm_core::launch {

// The watchers' events as core events, the launcher's relaunch, and whether the
// launcher still has a window. Safe to call from any thread.
class GameEventSink final : public zm_game::controller::GameEventSink {
  public:
    GameEventSink(std::shared_ptr<EventService> events, std::shared_ptr<GameService> game)
        : events_(std::move(events)), game_(std::move(game)) {}

    void send(zm_game::controller::ControllerEvent event) override;
    bool is_window_open() override { return game_->is_window_open(); }

  private:
    // Starts a fresh launcher that waits for this process to end.
    void relaunch();

    std::shared_ptr<EventService> events_;
    std::shared_ptr<GameService> game_;
};

// Stores the window state the interface reports (or the sink sets).
void set_window_state(GameService& game, std::uint8_t state);

}  // namespace zm_core::launch
