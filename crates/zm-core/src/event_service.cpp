/*
 * Sends alerts, status lines and progress to subscribers as events, and lets a coroutine wait
 * until an alert is acknowledged. show_alert() and acknowledge_alert() meet in alert_waiters_,
 * keyed by alert id: one stores a token there, the other removes and cancels it.
 */
#include "event_service.h"

namespace zm_core {

zm_rt::Awaitable<void> EventService::show_alert(std::string title, std::string message,
                                                std::optional<std::string> detail, bool blocking) {
    const std::uint64_t id = take_alert_id();
    std::optional<zm_rt::CancellationToken> reply;
    if (blocking) {
        reply.emplace();
        std::lock_guard lock(alert_mutex_);
        auto [it, inserted] = alert_waiters_.try_emplace(id, *reply);
        if (!inserted) {
            it->second.cancel();  // the replaced waiter is released
            it->second = *reply;
        }
    }
    event::Alert alert;
    alert.title = std::move(title);
    alert.message = std::move(message);
    alert.detail = std::move(detail);
    alert.id = id;
    alert.blocking = blocking;
    emit(CoreEvent(std::move(alert)));
    // The lock was released with the block above, so acknowledge_alert() can run while this waits.
    // The reply may even come before this line, which requires cancelled() to complete on a token
    // already cancelled.
    if (reply) co_await reply->cancelled();
}

void report_status(EventService& events, std::string text) {
    events.emit(CoreEvent(event::StartupStatus{StatusFlag::Normal, std::move(text)}));
}

void report_progress(EventService& events, std::uint8_t percent, std::string text) {
    events.emit(CoreEvent(event::StartupProgress{percent, std::move(text)}));
}

void EventService::acknowledge_alert(std::uint64_t id) {
    std::optional<zm_rt::CancellationToken> waiter;
    {
        std::lock_guard lock(alert_mutex_);
        auto it = alert_waiters_.find(id);
        if (it == alert_waiters_.end()) return;
        waiter = it->second;
        alert_waiters_.erase(it);
    }
    waiter->cancel();
}

}  // namespace zm_core
