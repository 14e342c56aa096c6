#pragma once

#include <cstdint>

#include "zm_ui/store.h"

namespace zm_ui::state::offline {

// Offline mode and the countdown to the next reconnect attempt.
class OfflineStore : public Store {
  public:
    explicit OfflineStore(UpdateQueue& updates, QObject* parent = nullptr)
        : Store(updates, parent) {}

    std::uint32_t seconds_left() const { return seconds_left_; }
    std::uint32_t interval_secs() const { return interval_secs_; }
    bool offline() const { return offline_; }
    bool countdown_shown() const { return countdown_shown_; }
    bool tip_open() const { return tip_open_; }

  private:
    std::uint32_t seconds_left_ = 0;
    std::uint32_t interval_secs_ = 30;
    bool offline_ = false;
    bool countdown_shown_ = false;
    bool tip_open_ = false;
};

}  // namespace zm_ui::state::offline
