/*
 * Asks a game server for its status over TCP and times the exchange. server_status picks the
 * address, and ping_server connects, sends the request and passes the growing buffer to
 * read_status_reply until the reply is whole. A failed step ends in a default PingResult, which
 * means offline.
 */
#include "servers/status.h"

#include <algorithm>

#include "servers/address.h"
#include "servers/select.h"
#include "servers/tcp.h"

namespace zm_core::servers {

zm_rt::Awaitable<PingResult> ping_server(std::string host, std::uint16_t port, PingLimits limits,
                                         std::optional<HostPort> connect_via) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto overall = start + limits.overall;
    // Evaluated anew for each step and capped by the overall deadline: with the default limits, a
    // read that begins at 12 s may last until 15 s, not 17 s.
    auto step_deadline = [&] { return std::min(Clock::now() + limits.step, overall); };

    // Must come before the next line, which may move host away.
    const auto request = status_request_bytes(host, port);
    HostPort target = connect_via ? std::move(*connect_via) : HostPort{std::move(host), port};
    auto socket = co_await tcp::connect_by(std::move(target.host), target.port, step_deadline());
    if (!socket) co_return PingResult{};
    // Closes the socket on every way out from here on, early returns included.
    struct Closer {
        tcp::Socket socket;
        ~Closer() {
            std::error_code ignored;
            socket->close(ignored);
        }
    } closer{*socket};
    if (!co_await tcp::write_all_by(*socket, request, step_deadline())) co_return PingResult{};

    std::string buffer;
    std::string chunk(kStatusReadChunk, '\0');
    while (buffer.size() < kStatusBufferCap) {
        // Shrinks the last read so that the buffer cannot grow past the cap.
        const std::size_t room = std::min(kStatusReadChunk, kStatusBufferCap - buffer.size());
        auto got = co_await tcp::read_some_by(*socket, std::span<char>(chunk.data(), room),
                                              step_deadline());
        if (!got || *got == 0) co_return PingResult{};
        buffer.append(chunk.data(), *got);
        auto reply = read_status_reply(buffer);
        if (reply.state == StatusReply::State::NeedMore) continue;
        if (reply.state == StatusReply::State::NotJson) co_return PingResult{};
        auto result = std::move(reply.result);
        // Covers the connect and the whole reply, so it is longer than a single round trip.
        result.latency_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        co_return result;
    }
    // Reached when the buffer is full and still holds no complete reply.
    co_return PingResult{};
}

zm_rt::Awaitable<PingResult> server_status(std::shared_ptr<const CoreState> state,
                                           std::shared_ptr<ReconnectService> reconnect) {
    auto address = last_selected_server(*reconnect);
    // The file is read only when this process has remembered no server.
    if (!address) address = read_cached_server_ip(state->dirs.launcher_dir);
    if (!address) address = state->deployment.default_server_address;
    auto target = parse_host_port(*address);
    std::optional<HostPort> via;
    if (state->game_connect_to) via = parse_host_port(*state->game_connect_to);
    co_return co_await ping_server(std::move(target.host), target.port, {}, std::move(via));
}

}  // namespace zm_core::servers
