#pragma once

#include <cstdint>

#include "zm_ui/store.h"

namespace zm_ui::state::status {

// The game server's state as the status views show it.
class StatusStore : public Store {
  public:
    explicit StatusStore(UpdateQueue& updates, QObject* parent = nullptr)
        : Store(updates, parent) {}

    // 0 not yet known, 1 online, 2 offline.
    std::uint32_t state() const { return state_; }
    std::uint32_t players_online() const { return players_online_; }
    bool query_running() const { return query_running_; }
    bool window_visible() const { return window_visible_; }

    // The main window's on-screen state; false when nothing changed.
    bool set_window_visible(bool visible) {
        if (window_visible_ == visible) return false;
        auto scope = update();
        window_visible_ = visible;
        notify();
        return true;
    }

  private:
    std::uint32_t state_ = 0;
    std::uint32_t players_online_ = 0;
    bool query_running_ = false;
    bool window_visible_ = true;
};

}  // namespace zm_ui::state::status
