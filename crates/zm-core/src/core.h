#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "addon_service.h"
#include "auth_service.h"
#include "core_state.h"
#include "event_service.h"
#include "feed_service.h"
#include "game_service.h"
#include "image_fetch.h"
#include "reconnect_service.h"
#include "self_update_service.h"
#include "settings_service.h"
#include "skin_service.h"
#include "sync_service.h"
#include "zm_auth/safe_storage.h"
#include "zm_auth/service.h"
#include "zm_core/backend.h"
#include "zm_core/config.h"
#include "zm_rt/runtime.h"
#include "zm_rt/task.h"

namespace zm_core {

// What tests replace in a core; the product keeps the defaults.
struct CoreSeams {
    // The pause between reconnect attempts while offline.
    std::chrono::steady_clock::duration reconnect_interval = std::chrono::seconds(30);
    // Where the self-update finds this launcher and its tools.
    zm_selfupdate::UpdateEnvironment update_environment;
    // The keychain holding the account store's password; unset: the system's.
    std::shared_ptr<zm_auth::safe_storage::SecretStore> secret_store;
    // The sign-in's way to the authorisation page; unset: the system browser.
    zm_auth::service::UrlOpener url_opener;
    // The game run's durations, relaunch target and Java lookup.
    GameSeams game;
    // The clock of add-on progress throttles and speed meters; unset: the steady clock.
    zm_addons::SteadyClock addon_clock;
    // Set once the 1.x migration has been started; unset: the process-wide flag,
    // so that one process migrates once however many cores it makes.
    std::shared_ptr<std::atomic<bool>> migration_started;
    // The skin cache's clock; unset: the steady clock.
    MonotonicClock skin_clock;
    // The limit of each news and changelog request.
    std::chrono::steady_clock::duration feed_request_timeout = content::kFeedRequestTimeout;
};

// The core behind the command interface: owns the runtime, the shared values and
// one service per subsystem; each command task holds the services it needs.
// The entry reaches it through CoreService; tests build it directly.
class Core : public LauncherBackend {
  public:
    // Fails with the text the entry logs after "[App] Core failed to start: ".
    static std::expected<std::shared_ptr<Core>, std::string> start(CoreConfig config,
                                                                   CoreSeams seams = {});
    ~Core() override;

    const std::shared_ptr<const CoreState>& state() const { return state_; }
    zm_rt::Executor executor() const { return executor_; }

    const std::shared_ptr<EventService>& events() const { return events_; }
    const std::shared_ptr<SettingsService>& settings() const { return settings_; }
    const std::shared_ptr<ReconnectService>& reconnect() const { return reconnect_; }
    const std::shared_ptr<const SelfUpdateService>& self_update() const { return self_update_; }
    const std::shared_ptr<SyncService>& sync() const { return sync_; }
    const std::shared_ptr<GameService>& game() const { return game_; }
    const std::shared_ptr<ImageCache>& images() const { return images_; }
    const std::shared_ptr<AddonService>& addons() const { return addons_; }
    const std::shared_ptr<AuthService>& auth() const { return auth_; }
    const std::shared_ptr<SkinService>& skins() const { return skins_; }
    const std::shared_ptr<FeedService>& feeds() const { return feeds_; }

    // Whether the one-time migration trigger has fired (for this core's flag).
    bool migration_started() const;

    // The shut-down after the interface has returned: cancels background work,
    // saves the hash cache, then stops the runtime, ending every task. Idempotent;
    // commands called afterwards never complete.
    void stop();

    // Test seam: runs at the start of every command task with its slot number; a
    // test makes a slot's task fail or wait through it. Never set in the product.
    std::function<void(int slot)> on_task_start;

    Future<StartupOutcome> run_startup() override;
    EventReceiver subscribe_events() override;
    ReconnectStatus reconnect_status() override;
    void set_window_state(WindowState state) override;
    void acknowledge_alert(std::uint64_t id) override;
    Future<Unit> shutdown(ShutdownReason reason) override;
    Future<Settings> get_settings() override;
    Future<CommandResult> save_settings(Settings settings) override;
    Future<std::uint64_t> system_memory_mb() override;
    Future<FileDialogOptions> java_picker_options() override;
    Future<FileDialogOptions> game_dir_picker_options() override;
    Future<std::expected<std::string, CommandError>> change_game_dir(std::string path,
                                                                     bool delete_old) override;
    Future<std::expected<std::optional<std::string>, CommandError>> reset_game_dir() override;
    Future<CommandResult> uninstall(UninstallMode mode) override;
    Future<Unit> open_external_url(std::string url) override;
    Future<FolderResult> open_mods_folder(std::optional<std::string> folder) override;
    Future<FolderResult> open_launcher_logs() override;
    Future<FolderResult> open_game_logs() override;
    std::string launcher_version() override;
    Future<std::optional<std::string>> installed_game_version() override;
    Future<std::optional<ChangelogResponse>> changelog_to_show() override;
    Future<std::optional<ChangelogResponse>> current_changelog() override;
    Future<std::vector<ChangelogSummaryDto>> list_changelogs() override;
    Future<std::optional<ChangelogResponse>> changelog_for_version(std::string version) override;
    Future<std::vector<NewsItem>> fetch_news() override;
    Future<FetchedImage> fetch_image(std::string url) override;
    Future<std::optional<SkinHead>> fetch_skin(std::string nickname,
                                               std::optional<std::string> skin_url) override;
    Future<ServerStatus> server_status() override;
    Future<std::optional<std::string>> take_last_crash() override;
    Future<CommandResult> launch_game(LaunchRequest request) override;
    Future<std::vector<AddonListItem>> list_addons() override;
    Future<CommandResult> install_addon(std::string slug) override;
    Future<CommandResult> remove_addon(std::string slug) override;
    Future<std::expected<MinecraftProfile, CommandError>> sign_in_microsoft() override;
    void cancel_sign_in() override;
    Future<std::optional<CurrentAccount>> current_account() override;
    Future<Unit> logout(std::string player) override;

  private:
    enum class OnFailure { Quiet, Alert };

    Core(std::unique_ptr<zm_rt::Runtime> runtime, std::shared_ptr<const CoreState> state,
         const CoreConfig& config, const CoreSeams& seams);

    // Spawns `body` (a callable returning the task's coroutine) as a command task
    // and returns the future of its value; a failed task yields `fallback`,
    // after an "Асинхронная ошибка" alert when `on_failure` says so.
    template <class T, class Body>
    Future<T> command(int slot, OnFailure on_failure, T fallback, Body body);

    // A slot without a body in this core: a task that answers its fallback.
    template <class T>
    Future<T> fallback_only(int slot, OnFailure on_failure, T fallback);

    // The runtime is declared first so that it goes last: the HTTP engine of
    // the shared values lives on it.
    std::mutex runtime_mutex_;  // guards stopped_
    bool stopped_ = false;
    std::unique_ptr<zm_rt::Runtime> runtime_;
    zm_rt::Executor executor_;
    std::shared_ptr<const CoreState> state_;
    std::shared_ptr<EventService> events_;
    std::shared_ptr<SettingsService> settings_;
    std::shared_ptr<ReconnectService> reconnect_;
    std::shared_ptr<const SelfUpdateService> self_update_;
    std::shared_ptr<SyncService> sync_;
    std::shared_ptr<GameService> game_;
    std::shared_ptr<ImageCache> images_;
    std::shared_ptr<AddonService> addons_;
    std::shared_ptr<AuthService> auth_;
    zm_auth::service::UrlOpener url_opener_;
    std::shared_ptr<SkinService> skins_;
    std::shared_ptr<FeedService> feeds_;
    std::shared_ptr<std::atomic<bool>> migration_started_;
};

}  // namespace zm_core
