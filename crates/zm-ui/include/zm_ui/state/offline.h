#pragma once

#include <chrono>
#include <cstdint>

#include "zm_core/types.h"
#include "zm_ui/store.h"
#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::offline {

// Offline mode and the countdown to the core's next reconnect attempt.
class OfflineStore : public Store {
  public:
    static constexpr std::uint32_t kDefaultInterval = 30;

    explicit OfflineStore(AppContext& app, QObject* parent = nullptr);

    std::uint32_t seconds_left() const { return seconds_left_; }
    std::uint32_t interval_secs() const { return interval_secs_; }
    bool offline() const { return offline_; }
    bool countdown_shown() const { return countdown_shown_; }
    bool tip_open() const { return tip_open_; }
    bool counting() const { return countdown_handle_ && !countdown_handle_.done(); }

    // Shows min(seconds, interval) and counts down once a second to 0; an
    // interval of 0 stands for 30. 0 seconds stops a running countdown.
    void start_countdown(std::uint32_t seconds, std::uint32_t interval);
    // The core's reconnect state at start-up: offline with a countdown while
    // its polling runs; otherwise nothing changes.
    void apply_reconnect_status(const zm_core::ReconnectStatus& status);
    // The connection is back: the banner goes, the shown seconds stay.
    void back_online();
    // A countdown that does not run (the smoke states).
    void show_frozen_countdown(std::uint32_t seconds, std::uint32_t interval, bool tip_open);

  private:
    static Task<> countdown_task(AppContext& app, QPointer<OfflineStore> store);
    // One second passed; false when the countdown has ended.
    bool tick();

    AppContext& app_;
    Task<> countdown_handle_;
    std::uint32_t seconds_left_ = 0;
    std::uint32_t interval_secs_ = kDefaultInterval;
    bool offline_ = false;
    bool countdown_shown_ = false;
    bool tip_open_ = false;
};

}  // namespace zm_ui::state::offline
