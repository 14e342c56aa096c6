#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zm_core/config.h"
#include "zm_core/events.h"
#include "image_fetch.h"
#include "zm_core/types.h"
#include "zm_hash/cache.h"
#include "zm_net/api.h"
#include "zm_paths/app_dirs.h"
#include "zm_rt/async_mutex.h"
#include "zm_rt/cancel.h"
#include "zm_selfupdate/types.h"

namespace zm_core {

// What tests replace in a core; the product keeps the defaults.
struct CoreSeams {
    // The pause between reconnect attempts while offline.
    std::chrono::steady_clock::duration reconnect_interval = std::chrono::seconds(30);
    // Where the self-update finds this launcher and its tools.
    zm_selfupdate::UpdateEnvironment update_environment;
};

// The game process's state, shared with the launch code and the watchers.
struct GameRunState {
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> starting{false};
};

// The add-on service's value (its behaviour comes with the add-ons).
struct AddonService {
    zm_net::api::ApiClient api;
    std::filesystem::path launcher_dir;
    std::shared_ptr<zm_hash::cache::HashCache> hash_cache;
    std::function<bool()> is_game_running;
    std::shared_ptr<zm_rt::AsyncMutex> lock = std::make_shared<zm_rt::AsyncMutex>();
};

// The Microsoft sign-in service's value (its behaviour comes with the sign-in).
struct AuthService {
    std::filesystem::path store_path;
    std::filesystem::path dir;
    std::chrono::seconds callback_timeout{30};
    zm_net::http::Client http;
    std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<zm_rt::AsyncMutex> refresh_lock = std::make_shared<zm_rt::AsyncMutex>();
};

// The skin lookups' value: the non-redirecting client and the looked-up heads.
struct SkinService {
    zm_net::http::Client raw;
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::map<std::string, SkinHead>> cache =
        std::make_shared<std::map<std::string, SkinHead>>();
};

// Reconnect polling state (maintained by the reconnect polling).
struct ReconnectState {
    std::optional<std::chrono::steady_clock::time_point> cycle_started;
    bool active = false;
    bool polling = false;
};

// State shared by every core task. Each mutable field has its own lock, held
// only for a copy or an update, never across a wait; op_lock is held across
// waits by every read-merge-write of the settings file.
class CoreState {
  public:
    CoreState(const CoreConfig& config, const CoreSeams& seams, zm_net::HttpClients http);

    const zm_paths::AppDirs dirs;
    const zm_deploy::Deployment deployment;
    const zm_net::api::ApiClient api;
    const std::filesystem::path settings_path;
    const std::filesystem::path default_game_dir;
    const zm_net::HttpClients http;
    const std::shared_ptr<zm_hash::cache::HashCache> hash_cache;
    const std::shared_ptr<GameRunState> game;
    const AddonService addon_service;
    const AuthService auth;
    const SkinService skins;
    const bool auto_update;
    const std::chrono::steady_clock::duration reconnect_interval;
    const zm_selfupdate::UpdateEnvironment update_environment;
    const zm_rt::CancellationToken cancel_token;
    const std::shared_ptr<ImageCache> image_cache = std::make_shared<ImageCache>();
    zm_rt::AsyncMutex op_lock;

    // Written only through set_offline_mode, which logs real changes.
    std::atomic<bool> offline{false};
    void set_offline_mode(bool offline_now);
    std::atomic<bool> launch_in_progress{false};

    // Settings saves take effect in call order: each takes a ticket when it is
    // called; under op_lock a save older than the last one written writes nothing.
    std::atomic<std::uint64_t> settings_tickets{0};
    std::uint64_t settings_written = 0;  // guarded by op_lock

    // Java installations found on the system (filled by the Java detection).
    std::optional<std::vector<std::string>> java_cache() const;
    void set_java_cache(std::vector<std::string> candidates);

    // The effective game directory: the chosen folder, else the default.
    std::filesystem::path game_dir() const;
    std::optional<std::filesystem::path> game_dir_override() const;
    void set_game_dir_override(std::optional<std::filesystem::path> dir);

    std::uint8_t window_state() const;
    void set_window_state(std::uint8_t state);

    std::uint8_t lwjgl_mode() const;
    void set_lwjgl_mode(std::uint8_t mode);

    ReconnectState reconnect() const;
    void update_reconnect(const std::function<void(ReconnectState&)>& change);

    std::optional<std::chrono::steady_clock::time_point> last_server_contact() const;
    void set_last_server_contact(std::chrono::steady_clock::time_point at);
    void clear_last_server_contact();
    std::optional<std::string> last_server() const;
    void set_last_server(std::string address);

    // Events and alerts.
    void emit(const CoreEvent& event);
    EventReceiver subscribe();
    std::uint64_t take_alert_id() { return next_alert_id_.fetch_add(1); }
    // Emits an Alert; a blocking one completes only after acknowledge_alert(id).
    zm_rt::Awaitable<void> show_alert(std::string title, std::string message,
                                      std::optional<std::string> detail, bool blocking);
    void acknowledge_alert(std::uint64_t id);

  private:
    mutable std::mutex game_dir_mutex_;
    std::optional<std::filesystem::path> game_dir_override_;
    mutable std::mutex window_mutex_;
    std::uint8_t window_state_ = 0;
    mutable std::mutex java_mutex_;
    std::optional<std::vector<std::string>> java_cache_;
    mutable std::mutex lwjgl_mutex_;
    std::uint8_t lwjgl_mode_ = 255;
    mutable std::mutex reconnect_mutex_;
    ReconnectState reconnect_;
    mutable std::mutex contact_mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_server_contact_;
    mutable std::mutex server_mutex_;
    std::optional<std::string> last_server_;

    EventBus events_;
    std::atomic<std::uint64_t> next_alert_id_{1};
    std::mutex alert_mutex_;
    std::map<std::uint64_t, zm_rt::CancellationToken> alert_waiters_;  // cancelled = acknowledged
};

}  // namespace zm_core
