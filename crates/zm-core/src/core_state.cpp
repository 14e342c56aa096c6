#include "zm_core/core_state.h"

#include <system_error>

#include "zm_build/build_config.h"
#include "zm_core/folders.h"
#include "zm_core/settings.h"
#include "zm_log/logger.h"

namespace zm_core {

namespace {

// The folder named in the settings file, when it exists. The file may have been
// edited by hand or written by the 1.x launcher, so the folder must pass the
// rules of the game-folder dialog too: the sync writes into it.
std::optional<std::filesystem::path> initial_game_dir(const std::filesystem::path& settings_path) {
    const std::string chosen = settings::read_game_dir_setting(settings_path);
    std::error_code ec;
    const auto status = std::filesystem::status(chosen, ec);
    if (chosen.empty() || !std::filesystem::exists(status)) return std::nullopt;
    auto valid =
        folders::validate_game_dir(chosen, folders::forbidden_game_dirs(), folders::user_root_dirs());
    if (valid && !std::filesystem::is_directory(status)) {
        valid = std::unexpected(std::string("not a folder"));
    }
    if (!valid) {
        zm_log::warn("[Settings] Ignoring gameDir {:?} from the settings file ({}), using the "
                     "default game folder",
                     chosen, valid.error());
        return std::nullopt;
    }
    return std::filesystem::path(chosen);
}

// Until the entry hands the deployment down, the core reads the compiled one.
zm_security::SigningKey compiled_signing_key() {
    return zm_security::SigningKey::from_spki_base64(
        zm_build::compiled_deployment().signing_public_key);
}

}  // namespace

CoreState::CoreState(const CoreConfig& config, zm_net::HttpClients clients)
    : dirs(config.dirs),
      api{config.api_base_url, clients, compiled_signing_key()},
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
      reconnect_interval(config.reconnect_interval),
      update_environment(config.update_environment),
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
    events_.emit(event);
}

EventReceiver CoreState::subscribe() {
    return events_.subscribe();
}

zm_rt::Awaitable<void> CoreState::show_alert(std::string title, std::string message,
                                             std::optional<std::string> detail, bool blocking) {
    const std::uint64_t id = take_alert_id();
    std::optional<zm_rt::CancellationToken> reply;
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
