// The sign-in listener against connections that go away before it takes them.
#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>

#include "oauth_callback.h"

namespace zm_auth::detail {
namespace {

using namespace std::chrono_literals;

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Connects and resets at once (linger 0): the connection is gone before the
// listener accepts it.
void connect_and_reset(std::uint16_t port) {
    const int fd = connect_to(port);
    // With lingering on and a time of 0, close() drops the connection with a reset instead of the
    // usual orderly shutdown.
    linger reset{1, 0};
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    ::close(fd);
}

// Sends a request and reads the whole answer.
std::string ask(std::uint16_t port, std::string_view request) {
    const int fd = connect_to(port);
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string answer;
    char chunk[4096];
    // recv() gives 0 once the listener closes its end, so the loop depends on the connection being
    // closed after the answer.
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

TEST(LoopbackListener, AConnectionResetBeforeAcceptLeavesTheQueueServing) {
    auto listener = LoopbackListener::bind();
    ASSERT_TRUE(listener) << listener.error();
    // accept() after poll() must not wait for a connection that has gone.
    EXPECT_NE(::fcntl(listener->fd(), F_GETFL) & O_NONBLOCK, 0);
    connect_and_reset(listener->port());

    RequestQueue queue(*listener);
    // The result has two layers: an error means the queue is broken, an empty optional means that
    // no request came in this slice. The reset connection must show up as the second.
    for (int i = 0; i < 3; ++i) {
        auto next = queue.next(10ms);
        ASSERT_TRUE(next) << next.error();
        EXPECT_FALSE(next->has_value());
    }
    // The client needs its own thread because ask() blocks until the answer that this thread gives
    // further down.
    auto asked = std::async(std::launch::async, [port = listener->port()] {
        return ask(port, "GET /after-reset HTTP/1.1\r\nHost: localhost\r\n\r\n");
    });
    std::optional<HttpRequestHead> head;
    // A slice may end before the client has connected, so empty results are retried, for at most
    // 2000 slices of 20 ms, or 40 seconds.
    for (int i = 0; i < 2000 && !head; ++i) {
        auto next = queue.next(20ms);
        ASSERT_TRUE(next) << next.error();
        head = std::move(*next);
    }
    ASSERT_TRUE(head);
    EXPECT_EQ(head->target, "/after-reset");
    // This must come before asked.get(), which waits for the client to read its answer to the end.
    queue.answer(400, "text/plain; charset=UTF-8", "Bad Request");
    EXPECT_TRUE(asked.get().starts_with("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(LoopbackListener, AWaitAfterAResetConnectionStillEndsOnCancel) {
    auto listener = LoopbackListener::bind();
    ASSERT_TRUE(listener) << listener.error();
    // Read now, because the other thread moves the listener away.
    const std::uint16_t port = listener->port();
    connect_and_reset(port);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto waited = std::async(std::launch::async, [&listener, cancel] {
        // With an hour as the time limit, only the cancel flag can end the wait within the 20
        // seconds allowed below.
        return oauth_callback_server(std::move(*listener), "state", std::chrono::hours(1), cancel,
                                     20ms);
    });
    // An answered request shows the wait has gone past the reset connection.
    EXPECT_TRUE(ask(port, "GET /favicon.ico HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 400"));
    cancel->store(true);
    ASSERT_EQ(waited.wait_for(20s), std::future_status::ready);
    const auto outcome = waited.get();
    const auto* failed = std::get_if<service::CallbackOutcome::Failed>(&outcome.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "Cancelled");
}

}  // namespace
}  // namespace zm_auth::detail
