#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core_state.h"
#include "event_service.h"
#include "self_update_service.h"
#include "zm_rt/asio.h"
#include "zm_security/signed_documents.h"

namespace zm_core::startup {

// What the self-update decided: with `quit_after`, an installer is running and
// the launcher quits after that delay; without, the start goes on.
struct SelfUpdateStep {
    std::optional<std::chrono::nanoseconds> quit_after;
};

// The self-update check for a fetched launcher-version record, reporting its
// progress to the splash window. A failure is the text for the update alert.
zm_rt::Awaitable<std::expected<SelfUpdateStep, std::string>> check_self_update(
    std::shared_ptr<const CoreState> core, std::shared_ptr<EventService> events,
    std::shared_ptr<const SelfUpdateService> service, nlohmann::ordered_json object,
    zm_security::LauncherVersionResponse record);

}  // namespace zm_core::startup
