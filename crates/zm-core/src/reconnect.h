#pragma once

#include <chrono>
#include <memory>

#include "core_state.h"
#include "event_service.h"
#include "reconnect_service.h"
#include "zm_core/types.h"
#include "zm_rt/asio.h"

namespace zm_core {

// How often an offline launcher tries the launcher API again.
inline constexpr std::chrono::seconds kReconnectInterval{30};
// A successful contact this recent answers a cached probe without a request.
inline constexpr std::chrono::seconds kProbeReuseWindow{10};
inline constexpr std::chrono::seconds kProbeTimeout{3};

// Whether the launcher API answers "/meta/launcher-version". With `use_cached`, a
// contact within the last 10 seconds answers without a request.
zm_rt::Awaitable<bool> probe_server(std::shared_ptr<const CoreState> core,
                                    std::shared_ptr<ReconnectService> reconnect, bool use_cached);

// The countdown behind the offline banner, as of `now`.
ReconnectStatus reconnect_status_at(const ReconnectState& reconnect,
                                    std::chrono::steady_clock::time_point now);

namespace startup {

// Tries the launcher API once per cycle until it answers, then switches the
// launcher back online. Spawned only by the start-up check, after it has set
// `polling`. Ends silently when the core is cancelled.
zm_rt::Awaitable<void> reconnect_poll_task(std::shared_ptr<const CoreState> core,
                                           std::shared_ptr<ReconnectService> reconnect,
                                           std::shared_ptr<EventService> events);

}  // namespace startup
}  // namespace zm_core
