#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zm_json/reader.h"
#include "zm_net/api.h"
#include "zm_rt/asio.h"

// The launch token a signed-in player's online launch hands to the game.
// The request carries no proof of identity: the launcher API accepts the
// profile id and name as sent.
namespace zm_core::launch {

inline constexpr std::chrono::seconds kLaunchTokenTimeout{5};

struct LaunchTokenReply {
    std::optional<std::string> token;
    std::optional<std::uint64_t> ttl_ms;  // read, not used
    std::optional<std::string> error;     // read, never shown

    bool operator==(const LaunchTokenReply&) const = default;
};

// The reply as an object or as the array [token, ttlMs, error].
std::expected<LaunchTokenReply, zm_json::JsonError> read_launch_token_reply(zm_json::Value value);

// {"uuid":...,"username":...}, compact.
std::string launch_token_request_body(std::string_view uuid, std::string_view username);

// POST "/api/launch-token"; any failure gives no token and no log line.
zm_rt::Awaitable<std::optional<std::string>> request_launch_token(zm_net::api::ApiClient api,
                                                                  std::string uuid,
                                                                  std::string username);

}  // namespace zm_core::launch
