#pragma once

// A scripted TCP peer on 127.0.0.1 for the status ping and latency probes:
// it accepts one connection, keeps what the client sent, plays its script
// and then closes, or waits for the client to hang up.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zm_core::testing {

#ifdef __linux__
inline constexpr int kSendFlags = MSG_NOSIGNAL;
#else
inline constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

struct PeerScript {
    std::size_t expect_bytes = 0;          // read this many request bytes before answering
    std::vector<std::string> chunks = {};  // written one after another
    bool hold_open = false;                // after the chunks, wait until the client hangs up
    bool trickle = false;                  // after the chunks, one byte every 20 ms until it fails
};

// Listens at once; with no script given it never accepts (a latency probe
// still connects through the backlog).
class TcpPeer {
  public:
    explicit TcpPeer(std::optional<PeerScript> script = std::nullopt) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (script) thread_ = std::thread([this, s = std::move(*script)] { serve(s); });
    }
    ~TcpPeer() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // A port nothing listens on (bound, then closed).
    static std::uint16_t closed_port() {
        TcpPeer peer;
        return peer.port();
    }

  private:
    void serve(const PeerScript& script) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
#ifdef SO_NOSIGPIPE
        int one = 1;
        ::setsockopt(client, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
        char buffer[4096];
        std::string got;
        while (got.size() < script.expect_bytes) {
            const auto n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            received_ = got;
        }
        for (const auto& chunk : script.chunks) {
            if (::send(client, chunk.data(), chunk.size(), kSendFlags) < 0) break;
        }
        if (script.trickle) {
            while (::send(client, "\x80", 1, kSendFlags) == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else if (script.hold_open) {
            while (::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
        }
        ::close(client);
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string received_;
};

}  // namespace zm_core::testing
