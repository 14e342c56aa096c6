/*
 * Connects, writes and reads on a TCP socket as coroutines that turn errors into empty or false
 * results. Each of the three steps places a Watchdog on its own frame for the length of the step:
 * at the deadline it cancels the pending operation, whose error the step then reports. connect_by
 * yields the shared socket that write_all_by and read_some_by take, and all three get an absolute
 * deadline, so one time point can bound a whole exchange.
 */
#include "servers/tcp.h"

#include <fcntl.h>

#include <asio/write.hpp>
#include <functional>

namespace zm_core::servers::tcp {

namespace {

// With as_tuple an awaited operation returns its error code as the first tuple element instead of
// throwing.
constexpr auto kToken = asio::experimental::as_tuple(asio::use_awaitable_t<zm_rt::Executor>{});

// Runs `expire` when the deadline passes before the guard goes; it cancels the
// pending step, which then ends with an error.
class Watchdog {
  public:
    Watchdog(zm_rt::Executor ex, Deadline at, std::function<void()> expire) : timer_(ex, at) {
        timer_.async_wait([fire = std::move(expire)](std::error_code ec) {
            if (!ec) fire();
        });
    }
    // Cancelling completes the wait with an error, so the callback is skipped when the step ends
    // in time.
    ~Watchdog() { timer_.cancel(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    asio::steady_timer timer_;
};

// Opens the socket with close-on-exec set, so a process the launcher starts
// (the game above all) never holds a probe's or a ping's connection.
bool open_close_on_exec(asio::ip::tcp::socket& socket, const asio::ip::tcp& protocol) {
    std::error_code ec;
    socket.open(protocol, ec);
    if (ec) return false;
    const int fd = socket.native_handle();
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) {
        socket.close(ec);
        return false;
    }
    return true;
}

}  // namespace

zm_rt::Awaitable<std::optional<Socket>> connect_by(std::string host, std::uint16_t port,
                                                   Deadline deadline) {
    auto ex = co_await asio::this_coro::executor;
    auto resolver = std::make_shared<asio::ip::tcp::resolver>(ex);
    auto socket = std::make_shared<asio::ip::tcp::socket>(ex);
    // The callback holds its own references because the timer's handler runs from the executor and
    // may outlive this frame.
    Watchdog watchdog(ex, deadline, [resolver, socket] {
        resolver->cancel();
        std::error_code ignored;
        socket->cancel(ignored);
        socket->close(ignored);
    });
    auto [resolve_error, endpoints] =
        co_await resolver->async_resolve(host, std::to_string(port), kToken);
    if (resolve_error) co_return std::nullopt;
    // Asio's own connect loop would open each attempt's socket itself, without
    // close-on-exec, so the attempts are made here.
    for (const auto& entry : endpoints) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::error_code ignored;
        // An open socket can't be opened again, and the next address may need another protocol
        // (IPv4 after IPv6).
        socket->close(ignored);
        if (!open_close_on_exec(*socket, entry.endpoint().protocol())) continue;
        auto [connect_error] = co_await socket->async_connect(entry.endpoint(), kToken);
        // A connect can succeed just before the watchdog closes the socket; is_open() catches that
        // case.
        if (!connect_error && socket->is_open()) co_return socket;
    }
    co_return std::nullopt;
}

zm_rt::Awaitable<bool> write_all_by(const Socket& socket, std::string_view bytes,
                                    Deadline deadline) {
    auto ex = co_await asio::this_coro::executor;
    // A time-out here cancels the operation but leaves the socket open.
    Watchdog watchdog(ex, deadline, [socket] {
        std::error_code ignored;
        socket->cancel(ignored);
    });
    auto [error, written] = co_await asio::async_write(*socket, asio::buffer(bytes), kToken);
    co_return !error && written == bytes.size();
}

zm_rt::Awaitable<std::optional<std::size_t>> read_some_by(const Socket& socket,
                                                          std::span<char> buffer,
                                                          Deadline deadline) {
    auto ex = co_await asio::this_coro::executor;
    Watchdog watchdog(ex, deadline, [socket] {
        std::error_code ignored;
        socket->cancel(ignored);
    });
    auto [error, got] =
        co_await socket->async_read_some(asio::buffer(buffer.data(), buffer.size()), kToken);
    // The buffer must not be empty: a read into zero bytes also gives 0, which callers take for a
    // closed peer.
    if (error == asio::error::eof) co_return std::size_t{0};
    if (error) co_return std::nullopt;
    co_return got;
}

}  // namespace zm_core::servers::tcp
