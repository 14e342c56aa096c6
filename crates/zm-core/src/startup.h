#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "core_state.h"
#include "event_service.h"
#include "reconnect_service.h"
#include "self_update_service.h"
#include "zm_core/types.h"
#include "zm_rt/asio.h"

namespace zm_core::startup {

// The launcher-version fetch of the start-up check gives up after this long.
inline constexpr std::chrono::milliseconds kVersionFetchTimeout{3500};

// What the start-up check works with.
struct StartupContext {
    std::shared_ptr<const CoreState> core;
    std::shared_ptr<EventService> events;
    std::shared_ptr<ReconnectService> reconnect;
    std::shared_ptr<const SelfUpdateService> self_update;
};

// "<log directory>/<today's UTC date>.log", or "" when logging has no directory.
std::string current_log_file();

// The start-up check behind `run_startup`: data directory, install registration,
// the launcher-version fetch, online or offline mode, and the self-update. A
// failure is the display text of the error that stopped the start (after the
// user has acknowledged its alert).
zm_rt::Awaitable<std::expected<StartupOutcome, std::string>> run_startup_task(
    StartupContext context);

}  // namespace zm_core::startup
