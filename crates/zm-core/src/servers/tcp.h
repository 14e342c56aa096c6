#pragma once

#include <exception>  // before Asio, which uses it unincluded
// (kept apart so that sorting cannot move it below Asio)

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zm_rt/asio.h"

// TCP steps against a deadline, for the latency probe and the status ping.
namespace zm_core::servers::tcp {

using Deadline = std::chrono::steady_clock::time_point;
using Socket = std::shared_ptr<asio::ip::tcp::socket>;

// Resolves the host and tries its addresses in turn until one connects.
zm_rt::Awaitable<std::optional<Socket>> connect_by(std::string host, std::uint16_t port,
                                                   Deadline deadline);

// Whether every byte was written in time.
zm_rt::Awaitable<bool> write_all_by(const Socket& socket, std::string_view bytes,
                                    Deadline deadline);

// The bytes read (0: the peer closed), or nothing on a failure or time-out.
zm_rt::Awaitable<std::optional<std::size_t>> read_some_by(const Socket& socket,
                                                          std::span<char> buffer,
                                                          Deadline deadline);

}  // namespace zm_core::servers::tcp
