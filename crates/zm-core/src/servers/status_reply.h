#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The bytes of the game's Server List Ping: the request the launcher sends and
// the reader of the server's status response. No network here.
namespace zm_core::servers {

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

// What the bytes received so far amount to.
struct StatusReply {
    enum class State { NeedMore, NotJson, Complete };
    State state = State::NeedMore;
    PingResult result;  // when Complete; latency left to the caller
};

// Reads the buffer of received bytes as one status response.
StatusReply read_status_reply(std::string_view buffer);

}  // namespace zm_core::servers
