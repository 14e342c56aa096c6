/*
 * Asks the server whether it is reachable, works out the countdown to the next attempt and polls
 * until the server answers. The reconnect service holds the shared state: the probe records the
 * last contact there, and the polling loop sets the start of each cycle, from which the countdown
 * is computed. The loop waits first and probes afterwards, and it ends on success or when the core
 * is cancelled.
 */
#include "reconnect.h"

#include <algorithm>
#include <random>

#include "zm_log/logger.h"
#include "zm_net/api.h"
#include "zm_rt/cancel.h"
#include "zm_rt/sleep.h"
#include "zm_rt/task.h"

namespace zm_core {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

zm_rt::Awaitable<bool> probe_server(std::shared_ptr<const CoreState> core,
                                    std::shared_ptr<ReconnectService> reconnect, bool use_cached) {
    if (use_cached) {
        const auto contact = reconnect->last_server_contact();
        // A recent enough contact answers without a request. The steady clock keeps this age right
        // when the system time is changed.
        if (contact && Clock::now() - *contact < kProbeReuseWindow) co_return true;
    }
    auto reply =
        co_await zm_net::api::get_value(core->api, "/meta/launcher-version", kProbeTimeout);
    if (reply) {
        reconnect->set_last_server_contact(Clock::now());
        co_return true;
    }
    // Forgets the earlier contact, so a later cached probe cannot report the server as reachable
    // on the strength of it.
    reconnect->clear_last_server_contact();
    zm_log::warn("[IPC] Server is not available: {}", reply.error().display());
    co_return false;
}

ReconnectStatus reconnect_status_at(const ReconnectState& reconnect, Clock::time_point now) {
    ReconnectStatus status;
    if (!reconnect.active) return status;
    // An active state whose cycle has no start yet shows the full interval.
    const Clock::duration elapsed =
        reconnect.cycle_started ? now - *reconnect.cycle_started : Clock::duration::zero();
    // Cut to whole seconds: after 2.9 seconds 2 are counted, so the display shows the interval
    // less 2.
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // Signed, because an overdue attempt makes this negative; the clamp then brings it to 0 before
    // the unsigned cast.
    const auto left = static_cast<std::int64_t>(kReconnectInterval.count()) - whole;
    status.active = true;
    status.seconds_left =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, kReconnectInterval.count()));
    const auto remaining =
        std::chrono::duration_cast<std::chrono::nanoseconds>(kReconnectInterval - elapsed);
    status.next_attempt_in = std::max(remaining, std::chrono::nanoseconds::zero());
    return status;
}

namespace startup {

namespace {

// The wait of one cycle: false when the core was cancelled first. The token and
// the timer race; whichever finishes first decides.
zm_rt::Awaitable<bool> wait_for_next_attempt(zm_rt::CancellationToken cancel,
                                             std::chrono::steady_clock::duration interval) {
    auto timer = zm_rt::sleep_for(interval);
    auto waited = co_await zm_rt::until_cancelled(cancel, std::move(timer));
    // No value means that the cancellation won the race.
    co_return waited.has_value();
}

}  // namespace

zm_rt::Awaitable<void> reconnect_poll_task(std::shared_ptr<const CoreState> core,
                                           std::shared_ptr<ReconnectService> reconnect,
                                           std::shared_ptr<EventService> events) {
    for (;;) {
        // Set anew in each round, so after a failed attempt the countdown starts again from the
        // full interval.
        reconnect->update_reconnect([](ReconnectState& r) { r.cycle_started = Clock::now(); });
        events->emit(CoreEvent(
            event::ReconnectScheduled{static_cast<std::uint32_t>(kReconnectInterval.count()),
                                      static_cast<std::uint32_t>(kReconnectInterval.count())}));
        // This wait takes the service's own interval, while the event and the countdown use
        // kReconnectInterval; they agree only while both are equal. On cancellation the task
        // leaves without changing the state or sending an event.
        if (!co_await wait_for_next_attempt(core->cancel_token, reconnect->interval)) co_return;
        zm_log::debug("[App] Reconnect attempt...");
        // The cached contact is not accepted here: only a fresh reply may end the offline mode.
        if (!co_await probe_server(core, reconnect, false)) continue;

        zm_log::info("[App] Server is back online! Switching to online mode");
        reconnect->update_reconnect([](ReconnectState& r) {
            r.active = false;
            r.polling = false;
            r.cycle_started.reset();
        });
        // The state is switched before the event goes out, so a subscriber that reads it on
        // BackOnline finds the online mode already set.
        reconnect->set_offline_mode(false);
        events->emit(CoreEvent(event::BackOnline{}));
        zm_log::info("[App] Reconnect polling stopped — online mode restored");
        co_return;
    }
}

}  // namespace startup
}  // namespace zm_core
