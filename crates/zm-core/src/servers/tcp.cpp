#include "servers/tcp.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <functional>

namespace zm_core::servers::tcp {

namespace {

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
    ~Watchdog() { timer_.cancel(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    asio::steady_timer timer_;
};

}  // namespace

zm_rt::Awaitable<std::optional<Socket>> connect_by(std::string host, std::uint16_t port,
                                                  Deadline deadline) {
    auto ex = co_await asio::this_coro::executor;
    auto resolver = std::make_shared<asio::ip::tcp::resolver>(ex);
    auto socket = std::make_shared<asio::ip::tcp::socket>(ex);
    Watchdog watchdog(ex, deadline, [resolver, socket] {
        resolver->cancel();
        std::error_code ignored;
        socket->cancel(ignored);
        socket->close(ignored);
    });
    auto [resolve_error, endpoints] =
        co_await resolver->async_resolve(host, std::to_string(port), kToken);
    if (resolve_error || std::chrono::steady_clock::now() >= deadline) co_return std::nullopt;
    auto [connect_error, endpoint] = co_await asio::async_connect(*socket, endpoints, kToken);
    if (connect_error || !socket->is_open()) co_return std::nullopt;
    co_return socket;
}

zm_rt::Awaitable<bool> write_all_by(const Socket& socket, std::string_view bytes,
                                    Deadline deadline) {
    auto ex = co_await asio::this_coro::executor;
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
    if (error == asio::error::eof) co_return std::size_t{0};
    if (error) co_return std::nullopt;
    co_return got;
}

}  // namespace zm_core::servers::tcp
