/*
 * Serves HTTP on the loopback interface for a caller that handles one request at a time. The
 * listener holds a port the kernel picks, and the queue polls it together with the connections it
 * has accepted. Bytes gather in a connection's buffer until a blank line ends the head; the head
 * is then parsed and the connection's index kept in answering_. The caller has to answer a request
 * before asking for the next, because the answer finds its connection through that index and
 * closes it. The queue only borrows the listener, which must outlive it.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "zm_paths/sys_error.h"

namespace zm_auth::detail {

namespace {

// When a seventeenth connection arrives, next closes the one at index 0, the longest open, to make
// room.
constexpr std::size_t kMaxConnections = 16;
// Applied only while no blank line has been found: a buffer of exactly 16384 bytes still waits,
// one byte more gets a 400.
constexpr std::size_t kMaxHead = 16 * 1024;

std::string last_error() {
    return zm_paths::SysError::last().text();
}

void set_cloexec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

bool set_nonblocking(int fd, bool on) {
    // The flags are read first so that F_SETFL changes O_NONBLOCK alone and keeps the others.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

// A peer that went away must not raise SIGPIPE in the launcher.
void no_sigpipe([[maybe_unused]] int fd) {
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

int send_flags() {
#ifdef __linux__
    // Linux suppresses the signal per send call; systems with SO_NOSIGPIPE do it once per socket
    // in no_sigpipe.
    return MSG_NOSIGNAL;
#else
    return 0;
#endif
}

std::string_view reason_of(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        default:
            return "";
    }
}

}  // namespace

std::expected<LoopbackListener, std::string> LoopbackListener::bind() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return std::unexpected(last_error());
    set_cloexec(fd);
    // A connection reset between poll() and accept() leaves the queue empty on
    // BSD kernels (macOS): a blocking accept() would then wait for the next
    // connection, past every cancel and time-out.
    if (!set_nonblocking(fd, true)) {
        // Taken before close, which may overwrite errno.
        std::string text = last_error();
        ::close(fd);
        return std::unexpected(std::move(text));
    }
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 128) != 0) {
        std::string text = last_error();
        ::close(fd);
        return std::unexpected(std::move(text));
    }
    // Port 0 was requested, so the assigned port is known only by asking the socket; it comes back
    // in network byte order.
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET) {
        ::close(fd);
        return std::unexpected(std::string("Could not find free port"));
    }
    return LoopbackListener(fd, ntohs(address.sin_port));
}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        port_ = other.port_;
    }
    return *this;
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

RequestQueue::~RequestQueue() {
    for (auto& connection : connections_) ::close(connection.fd);
}

void RequestQueue::close_connection(std::size_t index) {
    ::close(connections_[index].fd);
    // Later connections move down by one, so an index kept across this call goes stale.
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::optional<HttpRequestHead> RequestQueue::take_complete() {
    for (std::size_t i = 0; i < connections_.size(); ++i) {
        auto& buffer = connections_[i].buffer;
        const auto end = buffer.find("\r\n\r\n");
        if (end == std::string::npos && buffer.size() <= kMaxHead) continue;
        // A head without end gets here only past kMaxHead and is treated like one that does not
        // parse. Bytes after the blank line, such as a body, are not looked at.
        auto head =
            end == std::string::npos ? std::nullopt : parse_request_head(buffer.substr(0, end));
        answering_ = static_cast<int>(i);
        if (!head) {
            // Not HTTP, or a head without end: refuse it as the caller would.
            answer(400, "text/plain; charset=UTF-8", "Bad Request");
            // The answer erased this entry and shifted the rest, so the scan starts over. Each
            // round removes one connection, which bounds the recursion by kMaxConnections.
            return take_complete();
        }
        return head;
    }
    return std::nullopt;
}

std::expected<std::optional<HttpRequestHead>, std::string> RequestQueue::next(
    std::chrono::milliseconds slice) {
    // One poll can complete several heads; those left over are handed out here without waiting.
    if (auto ready = take_complete()) return ready;
    std::vector<pollfd> fds;
    // Slot 0 is the listener and slot i belongs to connections_[i - 1].
    fds.push_back(pollfd{listener_.fd(), POLLIN, 0});
    for (const auto& connection : connections_) fds.push_back(pollfd{connection.fd, POLLIN, 0});
    const int n =
        ::poll(fds.data(), static_cast<nfds_t>(fds.size()), static_cast<int>(slice.count()));
    if (n < 0) {
        // A signal counts as an empty slice, so the caller can look at its cancel flag and
        // deadline.
        if (errno == EINTR) return std::optional<HttpRequestHead>();
        return std::unexpected(last_error());
    }
    // Data first, so that a new connection does not push out one that has spoken.
    for (std::size_t i = fds.size(); i-- > 1;) {
        // The loop runs from the last slot down, so closing a connection shifts only entries
        // already visited and the pairing of slots and indexes holds.
        if (fds[i].revents == 0) continue;
        char chunk[4096];
        const ssize_t got = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            close_connection(i - 1);
            continue;
        }
        connections_[i - 1].buffer.append(chunk, static_cast<std::size_t>(got));
    }
    if (fds[0].revents & (POLLERR | POLLNVAL))
        return std::unexpected(std::string("listener failed"));
    if (fds[0].revents & POLLIN) {
        const int fd = ::accept(listener_.fd(), nullptr, nullptr);
        if (fd < 0) {
            // These errors mean an interrupted call or a connection that is gone; the listener
            // still works and a later poll goes on.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                return std::unexpected(last_error());
            }
        } else {
            set_cloexec(fd);
            // BSD kernels hand the listener's non-blocking mode on; the reading
            // and answering here are written for blocking sockets.
            set_nonblocking(fd, false);
            no_sigpipe(fd);
            if (connections_.size() >= kMaxConnections) close_connection(0);
            connections_.push_back(Connection{fd, {}});
        }
    }
    return take_complete();
}

void RequestQueue::answer(int status, std::string_view content_type, std::string_view body) {
    // Without a request waiting this does nothing, so a second answer to the same request is
    // dropped.
    if (answering_ < 0 || static_cast<std::size_t>(answering_) >= connections_.size()) return;
    std::string reply =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_of(status)) +
        "\r\nContent-Type: " + std::string(content_type) +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += body;
    const int fd = connections_[static_cast<std::size_t>(answering_)].fd;
    std::size_t sent = 0;
    // send may take only part of the reply: if 600 of 1000 bytes go out, the next round sends the
    // remaining 400.
    while (sent < reply.size()) {
        const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, send_flags());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    close_connection(static_cast<std::size_t>(answering_));
    answering_ = -1;
}

}  // namespace zm_auth::detail
