#pragma once

#include <chrono>
#include <cstdint>

#include "zm_core/types.h"
#include "zm_ui/store.h"
#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::status {

// The game server's state as the status views show it.
class StatusStore : public Store {
  public:
    static constexpr std::chrono::seconds kPollInterval{15};

    explicit StatusStore(AppContext& app, QObject* parent = nullptr);

    // 0 not yet known, 1 online, 2 offline.
    std::uint32_t state() const { return state_; }
    std::uint32_t players_online() const { return players_online_; }
    bool query_running() const { return query_running_; }
    bool window_visible() const { return window_visible_; }
    bool polling() const { return poll_handle_ && !poll_handle_.done(); }

    // The main window's on-screen state; false when nothing changed.
    bool set_window_visible(bool visible) {
        if (window_visible_ == visible) return false;
        auto scope = update();
        window_visible_ = visible;
        notify();
        return true;
    }

    // Asks the core for the server's state, unless a query runs or the main
    // window is not visible (then the task is finished at once).
    Task<> refresh();
    // Starts the 15-second poll, replacing (and ending) an older one.
    void start_poll();
    // One answer: notifies only when the state, or an online player count, changed.
    void apply_status(const zm_core::ServerStatus& status);

  private:
    static Task<> query_task(AppContext& app, QPointer<StatusStore> store);
    static Task<> poll_task(AppContext& app, QPointer<StatusStore> store);

    AppContext& app_;
    std::uint32_t state_ = 0;
    std::uint32_t players_online_ = 0;
    Task<> poll_handle_;
    bool query_running_ = false;
    bool window_visible_ = true;
};

}  // namespace zm_ui::state::status
