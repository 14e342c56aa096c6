#pragma once

#include <cstdint>

#include "zm_ui/store.h"

namespace zm_ui::state::launch {

enum class LaunchPhase : std::uint8_t { Idle = 0, Preparing = 1, Launching = 2, GameRunning = 3 };

// The Play action's state.
class LaunchStore : public Store {
  public:
    explicit LaunchStore(UpdateQueue& updates, QObject* parent = nullptr)
        : Store(updates, parent) {}

    bool busy() const { return busy_; }
    bool downloading() const { return downloading_; }
    LaunchPhase phase() const { return phase_; }

  private:
    bool busy_ = false;
    bool downloading_ = false;
    LaunchPhase phase_ = LaunchPhase::Idle;
};

}  // namespace zm_ui::state::launch
