#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core_state.h"
#include "reconnect_service.h"
#include "servers/address.h"
#include "servers/status_reply.h"
#include "zm_rt/asio.h"

// The game's Server List Ping against the last chosen game server.
namespace zm_core::servers {

// Each network step gets 5 s; the whole exchange 15 s, so a trickling server
// cannot hold the task.
inline constexpr std::chrono::seconds kStatusStepTimeout{5};
inline constexpr std::chrono::seconds kStatusOverallTimeout{15};
// The most bytes kept: a 2 MiB status packet with its length prefix.
inline constexpr std::size_t kStatusBufferCap = (std::size_t{2} << 20) + 5;
inline constexpr std::size_t kStatusReadChunk = 4096;

struct PingLimits {
    std::chrono::steady_clock::duration step = kStatusStepTimeout;
    std::chrono::steady_clock::duration overall = kStatusOverallTimeout;
};

// One exchange with host:port; every failure is the offline result. With
// `connect_via` the connection goes there instead, the handshake unchanged.
zm_rt::Awaitable<PingResult> ping_server(std::string host, std::uint16_t port,
                                         PingLimits limits = {},
                                         std::optional<HostPort> connect_via = std::nullopt);

// The remembered, else cached, else default address, pinged. Never fails.
zm_rt::Awaitable<PingResult> server_status(std::shared_ptr<const CoreState> state,
                                           std::shared_ptr<ReconnectService> reconnect);

}  // namespace zm_core::servers
