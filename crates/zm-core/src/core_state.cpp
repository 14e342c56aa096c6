/*
 * Holds the mutable state that parts of the core share and builds the services that depend on the
 * start configuration. Getters return copies taken under a lock, with separate mutexes for
 * unrelated values, so results of two calls need not belong to the same moment. Alerts go out as
 * events, and a blocking one parks its coroutine on a token that acknowledge_alert() cancels.
 */
#include "core_state.h"

#include <system_error>

#include "settings.h"

namespace zm_core {

namespace {

// Gives the saved folder if it still exists. For a missing one the result is nullopt, so
// game_dir() starts from the default; the error_code overload makes an unreadable path count as
// missing instead of throwing.
std::optional<std::filesystem::path> initial_game_dir(const std::filesystem::path& settings_path) {
    const std::string chosen = settings::read_game_dir_setting(settings_path);
    std::error_code ec;
    if (!chosen.empty() && std::filesystem::exists(chosen, ec))
        return std::filesystem::path(chosen);
    return std::nullopt;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here:
// settings_path must be declared before game_dir_override_, and api, hash_cache and game before
// addon_service, which reads them. The lambda captures its own copy of game->running, so it does
// not refer back to this object.
CoreState::CoreState(const CoreConfig& config, const CoreSeams& seams,
                     zm_net::HttpClients clients)
    : dirs(config.dirs),
      deployment(config.deployment),
      api{config.deployment.api_base_url, clients},
      settings_path(config.dirs.launcher_dir / "settings.json"),
      default_game_dir(config.dirs.game_dir),
      http(clients),
      hash_cache(
          std::make_shared<zm_hash::cache::HashCache>(config.dirs.data_dir / ".hash_cache.json")),
      game(std::make_shared<GameRunState>()),
      addon_service{api, config.dirs.launcher_dir, hash_cache,
                    [running = game->running] { return running->load(); }},
      auth{config.dirs.data_dir / ".microsoft_auth.json", config.dirs.launcher_dir,
           std::chrono::seconds(30), clients.client},
      skins{clients.raw},
      auto_update(config.auto_update),
      reconnect_interval(seams.reconnect_interval),
      update_environment(seams.update_environment),
      game_dir_override_(initial_game_dir(settings_path)) {}

std::filesystem::path CoreState::game_dir() const {
    std::lock_guard lock(game_dir_mutex_);
    return game_dir_override_.value_or(default_game_dir);
}

std::optional<std::filesystem::path> CoreState::game_dir_override() const {
    std::lock_guard lock(game_dir_mutex_);
    return game_dir_override_;
}

void CoreState::set_game_dir_override(std::optional<std::filesystem::path> dir) {
    std::lock_guard lock(game_dir_mutex_);
    game_dir_override_ = std::move(dir);
}

std::uint8_t CoreState::window_state() const {
    std::lock_guard lock(window_mutex_);
    return window_state_;
}

void CoreState::set_window_state(std::uint8_t state) {
    std::lock_guard lock(window_mutex_);
    window_state_ = state;
}

// An empty optional and a stored empty list are different answers; set_java_cache({}) produces the
// latter.
std::optional<std::vector<std::string>> CoreState::java_cache() const {
    std::lock_guard lock(java_mutex_);
    return java_cache_;
}

void CoreState::set_java_cache(std::vector<std::string> candidates) {
    std::lock_guard lock(java_mutex_);
    java_cache_ = std::move(candidates);
}

std::uint8_t CoreState::lwjgl_mode() const {
    std::lock_guard lock(lwjgl_mutex_);
    return lwjgl_mode_;
}

void CoreState::set_lwjgl_mode(std::uint8_t mode) {
    std::lock_guard lock(lwjgl_mutex_);
    lwjgl_mode_ = mode;
}

ReconnectState CoreState::reconnect() const {
    std::lock_guard lock(reconnect_mutex_);
    return reconnect_;
}

void CoreState::update_reconnect(const std::function<void(ReconnectState&)>& change) {
    std::lock_guard lock(reconnect_mutex_);
    // Runs under the lock, so a change based on the old value cannot interleave with another. The
    // callback must not call reconnect() or update_reconnect(), which take the same mutex.
    change(reconnect_);
}

std::optional<std::chrono::steady_clock::time_point> CoreState::last_server_contact() const {
    std::lock_guard lock(contact_mutex_);
    return last_server_contact_;
}

void CoreState::set_last_server_contact(std::chrono::steady_clock::time_point at) {
    std::lock_guard lock(contact_mutex_);
    last_server_contact_ = at;
}

void CoreState::clear_last_server_contact() {
    std::lock_guard lock(contact_mutex_);
    last_server_contact_.reset();
}

std::optional<std::string> CoreState::last_server() const {
    std::lock_guard lock(server_mutex_);
    return last_server_;
}

void CoreState::set_last_server(std::string address) {
    std::lock_guard lock(server_mutex_);
    last_server_ = std::move(address);
}

void CoreState::emit(const CoreEvent& event) {
    events_.publish(event);
}

EventReceiver CoreState::subscribe() {
    return events_.subscribe();
}

zm_rt::Awaitable<void> CoreState::show_alert(std::string title, std::string message,
                                             std::optional<std::string> detail, bool blocking) {
    const std::uint64_t id = take_alert_id();
    std::optional<zm_rt::CancellationToken> reply;
    // The waiter is registered before the event goes out: an acknowledgement arriving during
    // emit() would otherwise find no entry, and the coroutine would wait for good.
    if (blocking) {
        reply.emplace();
        std::lock_guard lock(alert_mutex_);
        auto [it, inserted] = alert_waiters_.try_emplace(id, *reply);
        if (!inserted) {
            it->second.cancel();  // the replaced waiter is released
            it->second = *reply;
        }
    }
    event::Alert alert;
    alert.title = std::move(title);
    alert.message = std::move(message);
    alert.detail = std::move(detail);
    alert.id = id;
    alert.blocking = blocking;
    emit(CoreEvent(std::move(alert)));
    if (reply) co_await reply->cancelled();
}

void CoreState::acknowledge_alert(std::uint64_t id) {
    // The token is copied out and its entry erased under the lock, then cancelled outside it, so
    // code woken by the cancel can take alert_mutex_. A second acknowledgement of the same id
    // finds nothing and returns.
    std::optional<zm_rt::CancellationToken> waiter;
    {
        std::lock_guard lock(alert_mutex_);
        auto it = alert_waiters_.find(id);
        if (it == alert_waiters_.end()) return;
        waiter = it->second;
        alert_waiters_.erase(it);
    }
    waiter->cancel();
}

}  // namespace zm_core
