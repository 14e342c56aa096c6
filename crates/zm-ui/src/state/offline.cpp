/*
 * Tracks the offline state and counts down the seconds to the next reconnect attempt. An active
 * status starts the countdown, whose task calls tick once a second until it reaches zero;
 * back_online drops it.
 */
#include "zm_ui/state/offline.h"

#include <algorithm>

#include "zm_ui/app_context.h"

namespace zm_ui::state::offline {

OfflineStore::OfflineStore(AppContext& app, QObject* parent)
    : Store(app.updates(), parent), app_(app) {}

void OfflineStore::start_countdown(std::uint32_t seconds, std::uint32_t interval) {
    auto scope = update();
    const std::uint32_t length = interval == 0 ? kDefaultInterval : interval;
    // The remainder is capped at the interval: 90 seconds of a 60-second interval start at 60.
    seconds_left_ = std::min(seconds, length);
    interval_secs_ = length;
    countdown_shown_ = true;
    // The new countdown (or none) replaces and so stops the running one.
    countdown_handle_ = seconds == 0 ? Task<>() : countdown_task(app_, this);
    notify();
}

Task<> OfflineStore::countdown_task(AppContext& app, QPointer<OfflineStore> store) {
    do {
        co_await app.sleep(std::chrono::seconds(1));
    } while (store && store->tick());
}

bool OfflineStore::tick() {
    auto scope = update();
    const std::uint32_t shown = seconds_left_;
    seconds_left_ = shown > 0 ? shown - 1 : 0;
    notify();
    // Tests the value before the decrement: from 2 to 1 goes on, from 1 to 0 ends the task.
    return shown >= 2;
}

void OfflineStore::apply_reconnect_status(const zm_core::ReconnectStatus& status) {
    // An inactive status is ignored; only back_online clears offline_.
    if (!status.active) return;
    auto scope = update();
    offline_ = true;
    notify();
    start_countdown(status.seconds_left, status.interval_secs);
}

void OfflineStore::back_online() {
    auto scope = update();
    offline_ = false;
    countdown_handle_.reset();
    notify();
}

void OfflineStore::show_frozen_countdown(std::uint32_t seconds, std::uint32_t interval,
                                         bool tip_open) {
    auto scope = update();
    start_countdown(seconds, interval);
    // Dropping the task just started leaves the number standing still.
    countdown_handle_.reset();
    tip_open_ = tip_open;
    notify();
}

}  // namespace zm_ui::state::offline
