#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core_state.h"
#include "reconnect_service.h"
#include "zm_rt/asio.h"
#include "zm_security/signed_documents.h"

// The game server for quick play: the fastest server of the signed lists,
// remembered for the process and cached in "cached-server.json".
namespace zm_core::servers {

inline constexpr std::chrono::seconds kListTimeout{5};
inline constexpr std::chrono::seconds kProbeTimeout{3};

// The remembered address of the last online selection.
std::optional<std::string> last_selected_server(const ReconnectService& reconnect);

// One region's list ("ru" or "other"); nothing on any failure.
zm_rt::Awaitable<std::optional<zm_security::ServersResponse>> read_servers_response(
    zm_net::api::ApiClient api, std::string region);

// How long a TCP connect (name resolution included) took, or nothing.
zm_rt::Awaitable<std::optional<std::chrono::nanoseconds>> probe_latency(
    std::string host, std::uint16_t port,
    std::chrono::steady_clock::duration limit = kProbeTimeout);

// Always yields an address. Offline: no request, the fallback chain only, and
// neither the memory nor the cache file changes.
zm_rt::Awaitable<std::string> select_server(std::shared_ptr<const CoreState> state,
                                            std::shared_ptr<ReconnectService> reconnect,
                                            bool offline);

}  // namespace zm_core::servers
