#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "../game_service.h"
#include "launch/game_sync.h"
#include "zm_core/command_error.h"
#include "zm_net/api.h"
#include "zm_rt/asio.h"

// An online launch's preparation: the sync run beside the start-command fetch
// and the Java pre-warm, then the verified template of this system, saved.
namespace zm_core::launch {

inline constexpr std::chrono::seconds kStartCommandTimeout{5};

zm_rt::Awaitable<std::expected<nlohmann::ordered_json, zm_net::api::ApiError>> fetch_start_command(
    zm_net::api::ApiClient api);

// The verified template. Serial: the Java detection, the sync and the fetch run
// one after the other.
zm_rt::Awaitable<std::expected<std::string, CommandError>> prepare_online(
    GameSyncServices services, std::shared_ptr<GameService> game, bool serial);

}  // namespace zm_core::launch
