#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core_state.h"
#include "reconnect_service.h"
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

struct PingResult {
    bool online = false;
    std::uint32_t players = 0;
    std::uint32_t max = 0;
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::uint64_t> latency_ms;

    bool operator==(const PingResult&) const = default;
};

void write_varint(std::string& buffer, std::uint32_t value);

// The handshake (protocol -1, next state status) followed by the status request.
std::string status_request_bytes(std::string_view host, std::uint16_t port);

// The status text once the buffer holds a whole status response; nothing while
// more bytes are needed (also for a packet of another id, which never completes).
std::optional<std::string> take_status_text(std::string_view buffer);

// A status description as plain text (string, "text", or the "extra" texts).
std::optional<std::string> status_description_text(const nlohmann::json& description);

// The fields of a parsed status text; latency is left to the caller.
PingResult ping_result_of(const nlohmann::json& status);

struct PingLimits {
    std::chrono::steady_clock::duration step = kStatusStepTimeout;
    std::chrono::steady_clock::duration overall = kStatusOverallTimeout;
};

// One exchange with host:port; every failure is the offline result.
zm_rt::Awaitable<PingResult> ping_server(std::string host, std::uint16_t port,
                                         PingLimits limits = {});

// The remembered, else cached, else default address, pinged. Never fails.
zm_rt::Awaitable<PingResult> server_status(std::shared_ptr<const CoreState> state,
                                           std::shared_ptr<ReconnectService> reconnect);

}  // namespace zm_core::servers
