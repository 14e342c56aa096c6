#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "zm_core/events.h"
#include "zm_rt/asio.h"
#include "zm_rt/cancel.h"

namespace zm_core {

// Events to the interface and the alerts it acknowledges.
class EventService {
  public:
    void emit(const CoreEvent& event) { bus_.publish(event); }
    EventReceiver subscribe() { return bus_.subscribe(); }

    std::uint64_t take_alert_id() { return next_alert_id_.fetch_add(1); }
    // Emits an Alert; a blocking one completes only after acknowledge_alert(id).
    zm_rt::Awaitable<void> show_alert(std::string title, std::string message,
                                      std::optional<std::string> detail, bool blocking);
    void acknowledge_alert(std::uint64_t id);

  private:
    EventBus bus_;
    std::atomic<std::uint64_t> next_alert_id_{1};
    std::mutex alert_mutex_;                                           // guards alert_waiters_
    std::map<std::uint64_t, zm_rt::CancellationToken> alert_waiters_;  // cancelled = acknowledged
};

// Progress and status lines for the splash window.
void report_status(EventService& events, std::string text);
void report_progress(EventService& events, std::uint8_t percent, std::string text);

}  // namespace zm_core
