#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callback_request.h"

namespace zm_auth::detail {

// A non-blocking TCP listener on 127.0.0.1 with a port the system picks;
// closed when it goes.
class LoopbackListener {
  public:
    // Fails with the system's socket, bind or listen error text.
    static std::expected<LoopbackListener, std::string> bind();

    LoopbackListener(LoopbackListener&& other) noexcept;
    LoopbackListener& operator=(LoopbackListener&& other) noexcept;
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }

  private:
    LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Accepts connections and hands out whole request heads one at a time, each
// answered before the next is taken. Connections a browser opens speculatively
// and never uses do not hold the others up.
class RequestQueue {
  public:
    explicit RequestQueue(const LoopbackListener& listener) : listener_(listener) {}
    ~RequestQueue();
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // The next complete request head within `slice`; nothing when none came,
    // the system error's text when the listener fails.
    std::expected<std::optional<HttpRequestHead>, std::string> next(
        std::chrono::milliseconds slice);

    // Answers the request `next` last returned and closes its connection.
    // A failure to send is ignored.
    void answer(int status, std::string_view content_type, std::string_view body);

  private:
    struct Connection {
        int fd = -1;
        std::string buffer;
    };
    void close_connection(std::size_t index);
    std::optional<HttpRequestHead> take_complete();

    const LoopbackListener& listener_;
    std::vector<Connection> connections_;
    int answering_ = -1;  // the connection whose request waits for its answer
};

}  // namespace zm_auth::detail
