#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace zm_core {

// Reconnect polling state (maintained by the reconnect polling).
struct ReconnectState {
    std::optional<std::chrono::steady_clock::time_point> cycle_started;
    bool active = false;
    bool polling = false;
};

// Whether the launcher API is reachable: the offline flag, the reconnect
// polling, the last contact and the last game server chosen.
class ReconnectService {
  public:
    explicit ReconnectService(std::chrono::steady_clock::duration pause) : interval(pause) {}

    // The pause between reconnect attempts while offline.
    const std::chrono::steady_clock::duration interval;

    // Written only through set_offline_mode, which logs real changes.
    std::atomic<bool> offline{false};
    void set_offline_mode(bool offline_now);

    ReconnectState reconnect() const;
    void update_reconnect(const std::function<void(ReconnectState&)>& change);

    std::optional<std::chrono::steady_clock::time_point> last_server_contact() const;
    void set_last_server_contact(std::chrono::steady_clock::time_point at);
    void clear_last_server_contact();
    std::optional<std::string> last_server() const;
    void set_last_server(std::string address);

  private:
    mutable std::mutex reconnect_mutex_;
    ReconnectState reconnect_;
    mutable std::mutex contact_mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_server_contact_;
    mutable std::mutex server_mutex_;
    std::optional<std::string> last_server_;
};

}  // namespace zm_core
