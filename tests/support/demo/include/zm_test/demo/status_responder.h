#pragma once

#include <cstdint>
#include <string>
#include <thread>

// A game server as far as the launcher's status ping sees it: answers the
// game's Server List Ping (handshake, status request, ping) on 127.0.0.1.
namespace zm_test::demo {

struct GameStatus {
    std::string version_name;
    std::uint32_t players_online = 0;
    std::uint32_t players_max = 0;
    std::string description;
};

// Listens on a random port from construction; its thread (owned here, joined
// by the destructor) serves one connection at a time.
class StatusResponder {
  public:
    // Throws std::runtime_error when no port can be bound.
    explicit StatusResponder(GameStatus status);
    ~StatusResponder();
    StatusResponder(const StatusResponder&) = delete;
    StatusResponder& operator=(const StatusResponder&) = delete;

    int port() const { return port_; }

    // The status text (JSON) the responder sends.
    static std::string status_json(const GameStatus& status);

  private:
    void serve();

    const std::string status_text_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};  // written by the destructor to wake the thread
    int port_ = 0;
    std::thread thread_;
};

}  // namespace zm_test::demo
