/*
 * Carries short text messages between processes over Unix-domain stream sockets. A server binds
 * and then accepts, a client connects, and both end up with a LocalStream for reading a line,
 * writing bytes or asking who the peer is. Each descriptor sits in a UniqueFd from creation on, so
 * the early error returns close it. Calls interrupted by a signal are retried, and other failures
 * come back as SysError values.
 */
#include "zm_platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace zm_platform {

using zm_paths::SysError;

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this check, a self-move would close the descriptor the object still needs.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

std::size_t max_socket_path_length() {
    // One byte is kept for the terminating NUL: a sun_path of 108 bytes allows 107.
    return sizeof(sockaddr_un::sun_path) - 1;
}

namespace {

std::expected<sockaddr_un, SysError> address_of(const std::filesystem::path& path) {
    if (path.native().size() > max_socket_path_length()) {
        return std::unexpected(SysError::from_errno(ENAMETOOLONG));
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The NUL is not copied; the zeroed struct already supplies it after the longest allowed path.
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());
    return addr;
}

std::expected<UniqueFd, SysError> new_socket() {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (!fd) return std::unexpected(SysError::last());
    ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
#ifdef SO_NOSIGPIPE
    // Set per socket, this makes a write to a closed peer fail with EPIPE instead of raising
    // SIGPIPE.
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return fd;
}

}  // namespace

std::expected<LocalListener, SysError> bind_local(const std::filesystem::path& path) {
    auto addr = address_of(path);
    if (!addr) return std::unexpected(addr.error());
    auto fd = new_socket();
    if (!fd) return std::unexpected(fd.error());
    // bind creates the socket file and fails with EADDRINUSE if the path exists. Nothing here
    // removes the file, not even the listener's destructor, so clearing a stale one is up to the
    // caller.
    if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
        ::listen(fd->get(), 16) != 0) {
        return std::unexpected(SysError::last());
    }
    return LocalListener(std::move(*fd), path);
}

std::expected<LocalStream, SysError> connect_local(const std::filesystem::path& path) {
    auto addr = address_of(path);
    if (!addr) return std::unexpected(addr.error());
    auto fd = new_socket();
    if (!fd) return std::unexpected(fd.error());
    for (;;) {
        if (::connect(fd->get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0)
            break;
        if (errno != EINTR) return std::unexpected(SysError::last());
    }
    return LocalStream(std::move(*fd));
}

std::expected<LocalStream, SysError> LocalListener::accept() {
    for (;;) {
        const int fd = ::accept(fd_.get(), nullptr, nullptr);
        // On Linux an accepted descriptor does not inherit close-on-exec from the listener, so it
        // is set again here.
        if (fd >= 0) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            return LocalStream(UniqueFd(fd));
        }
        if (errno != EINTR) return std::unexpected(SysError::last());
    }
}

// The descriptor stays open, so its number cannot be reused while another thread is still inside
// accept; the destructor closes it.
void LocalListener::shutdown() {
    ::shutdown(fd_.get(), SHUT_RDWR);
}

std::expected<std::optional<std::string>, SysError> LocalStream::read_line(
    std::size_t max_bytes, std::chrono::milliseconds timeout) {
    // One deadline for the whole line: a peer that trickles a byte now and then
    // must not hold the reader longer than a silent one.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    char buffer[256];
    for (;;) {
        // Rounding up keeps a remainder of 0.4 ms as a 1 ms wait; rounded down it would be zero
        // and time out early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            return std::unexpected(SysError::from_errno(ETIMEDOUT));
        }
        pollfd p{fd_.get(), POLLIN, 0};
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(SysError::last());
        }
        if (ready == 0) return std::unexpected(SysError::from_errno(ETIMEDOUT));
        const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(SysError::last());
        }
        // The peer closed its end: what has arrived is returned without a line feed, possibly as
        // an empty string, which differs from nullopt.
        if (n == 0) break;
        const std::string_view chunk(buffer, static_cast<std::size_t>(n));
        const auto feed = chunk.find('\n');
        line.append(chunk.substr(0, feed == std::string_view::npos ? chunk.size() : feed + 1));
        // The feed counts towards the limit: with max_bytes 5, "show\n" passes and "shows\n" gives
        // nullopt. Testing before the break below also catches an overlong line that is complete.
        if (line.size() > max_bytes) return std::optional<std::string>{};
        if (feed != std::string_view::npos) break;
    }
    return std::optional<std::string>(std::move(line));
}

std::expected<void, SysError> LocalStream::write_all(std::string_view bytes) {
#ifdef MSG_NOSIGNAL
    constexpr int kFlags = MSG_NOSIGNAL;
#else
    constexpr int kFlags = 0;
#endif
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), kFlags);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(SysError::last());
        }
        // Nothing was taken although bytes remain; going on could loop forever.
        if (n == 0) {
            return std::unexpected(
                SysError::of_kind(zm_paths::ErrorKind::Other, "failed to write whole buffer"));
        }
        // send may take only part: if 4 of 10 bytes went out, the next turn offers the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<unsigned, SysError> LocalStream::peer_uid() const {
#ifdef __APPLE__
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd_.get(), &uid, &gid) != 0) return std::unexpected(SysError::last());
    return static_cast<unsigned>(uid);
#else
    // The kernel fills in these credentials, so the peer cannot choose the user id it reports.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        return std::unexpected(SysError::last());
    }
    return static_cast<unsigned>(cred.uid);
#endif
}

}  // namespace zm_platform
