/*
 * Builds the runtime, the shared values and the services on them, then runs the interface's longer
 * calls as tasks on that runtime. Such a call copies the shared pointers and values its work
 * needs, hands a callable to command() and returns a future, which completes with the task's value
 * or with a fallback if the task fails. Short queries and flag changes act directly on the
 * caller's thread. stop() must end the runtime's tasks before the destructor lets go of the
 * services that hold HTTP clients.
 */
#include "core.h"

#include <atomic>

#include "addon_commands.h"
#include "auth_commands.h"
#include "content/changelog.h"
#include "content/game_version.h"
#include "content/news.h"
#include "content/show_once.h"
#include "folders.h"
#include "game_commands.h"
#include "launch/launch_command.h"
#include "launch/options.h"
#include "migration.h"
#include "open_commands.h"
#include "reconnect.h"
#include "servers/status.h"
#include "service_commands.h"
#include "settings.h"
#include "settings_service.h"
#include "skin/fetch_skin.h"
#include "startup.h"
#include "texts.h"
#include "uninstall.h"
#include "zm_log/logger.h"
#include "zm_rt/blocking.h"

namespace zm_core {

namespace {

// The 1.x migration is triggered at most once per process.
std::shared_ptr<std::atomic<bool>> process_migration_flag() {
    // A function-local static is initialised once even when threads race here, and each caller
    // gets the same flag, so a second core in the process sees that the first has already
    // migrated.
    static const auto flag = std::make_shared<std::atomic<bool>>(false);
    return flag;
}

// The picker options answered when the task that works them out fails: a title and the kind of
// pick, with the other fields at their defaults.
FileDialogOptions dialog_fallback(const char* title, bool pick_folder) {
    FileDialogOptions options;
    options.title = title;
    options.pick_folder = pick_folder;
    return options;
}

// What a command answers when its task fails outright, as opposed to a task that returns an error
// of its own.
CommandResult internal_error() {
    return std::unexpected(CommandError::internal());
}

std::shared_ptr<AuthService> make_auth_service(
    const CoreConfig& config, const zm_net::http::Client& http,
    std::shared_ptr<zm_auth::safe_storage::SecretStore> secret_store) {
    const auto& settings = config.deployment.microsoft_auth;
    if (!secret_store) {
        // Only where the platform has no keychain does this directory hold the item.
        secret_store =
            zm_auth::safe_storage::system_secret_store(config.dirs.launcher_dir / "keyring");
    }
    // The values are matched by position, so a field added to or moved in AuthService must be
    // mirrored here. The two durations look alike, and swapping them would still compile.
    return std::make_shared<AuthService>(AuthService{
        config.dirs.data_dir / ".microsoft_auth.json",
        config.dirs.launcher_dir,
        std::chrono::seconds(30),
        http,
        std::make_shared<std::atomic<bool>>(false),
        std::make_shared<zm_rt::AsyncMutex>(),
        settings,
        std::make_shared<zm_auth::safe_storage::SafeStorage>(
            std::move(secret_store), settings.safe_storage_salt, settings.safe_storage_iv),
        {},
        std::chrono::seconds(15),
    });
}

std::shared_ptr<AddonService> make_addon_service(
    const CoreState& state, const CoreConfig& config,
    std::shared_ptr<zm_hash::cache::HashCache> hash_cache, const std::shared_ptr<GameService>& game,
    zm_addons::SteadyClock clock) {
    // The callback captures game->run rather than the GameService, and loads the flag at each
    // call, so the add-on code sees whether the game runs at that moment and not at construction.
    auto service = std::make_shared<AddonService>(
        AddonService{state.api, config.dirs.launcher_dir, std::move(hash_cache),
                     [run = game->run] { return run->running->load(); }});
    // An empty clock leaves the one AddonService starts with.
    if (clock) service->now = std::move(clock);
    return service;
}

}  // namespace

const char* shutdown_reason_name(ShutdownReason reason) {
    switch (reason) {
        case ShutdownReason::WindowClosed:
            return "WindowClosed";
        case ShutdownReason::UpdateStarted:
            return "UpdateStarted";
        case ShutdownReason::Uninstall:
            return "Uninstall";
        case ShutdownReason::GameFinished:
            return "GameFinished";
        case ShutdownReason::Relaunch:
            return "Relaunch";
        case ShutdownReason::AppQuit:
            return "AppQuit";
    }
    // Reached only by a value that matches no enumerator; the switch alone would let such a value
    // run off the end of the function.
    return "AppQuit";
}

// The steps that can report an error all come before the Core is constructed. A failure returns
// its text, and the locals built so far, the runtime included, are destroyed on the way out.
std::expected<std::shared_ptr<Core>, std::string> Core::start(CoreConfig config, CoreSeams seams) {
    zm_rt::RuntimeOptions runtime_options;
    runtime_options.panic_reporter = config.panic_reporter;
    auto runtime = zm_rt::Runtime::create(runtime_options);
    if (!runtime) return std::unexpected(runtime.error().text());

    // The trust store first: a configuration error must not leave an engine behind.
    auto tls_options = zm_net::tls::TlsOptions::from(config.deployment);
    tls_options.extra_root_certs = config.extra_root_certs;
    tls_options.use_system_verifier = config.use_system_verifier;
    auto tls = zm_net::tls::TlsConfig::build(std::move(tls_options));
    if (!tls) return std::unexpected(tls.error());

    auto http_options = zm_net::HttpClientsOptions::from(config.deployment);
    http_options.user_agent = config.user_agent;
    http_options.connect_to = config.connect_to;
    // The engine works on the runtime's executor, so the runtime has to exist first and must
    // outlive the clients made here.
    auto clients = zm_net::make_http_clients(zm_net::http::make_engine((*runtime)->executor()),
                                             http_options, std::move(*tls));
    // config is passed without a move because the constructor reads it again on the next line.
    auto state = std::make_shared<const CoreState>(config, std::move(clients));
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<Core>(new Core(std::move(*runtime), std::move(state), config, seams));
}

// Members are initialised in the order the class declares them, not the order written here.
// addons_ reads state_, sync_ and game_, while auth_, skins_ and feeds_ read state_, so those
// sources must stay declared earlier. The state parameter is empty once moved, which is why the
// later initialisers use state_.
Core::Core(std::unique_ptr<zm_rt::Runtime> runtime, std::shared_ptr<const CoreState> state,
           const CoreConfig& config, const CoreSeams& seams)
    : runtime_(std::move(runtime)),
      executor_(runtime_->executor()),
      state_(std::move(state)),
      events_(std::make_shared<EventService>()),
      settings_(std::make_shared<SettingsService>(config.dirs.launcher_dir / "settings.json",
                                                  config.dirs.game_dir)),
      reconnect_(std::make_shared<ReconnectService>(seams.reconnect_interval)),
      self_update_(std::make_shared<const SelfUpdateService>(
          SelfUpdateService{config.auto_update, seams.update_environment})),
      sync_(std::make_shared<SyncService>(config.dirs.data_dir)),
      game_(std::make_shared<GameService>(seams.game)),
      images_(std::make_shared<ImageCache>()),
      addons_(make_addon_service(*state_, config, sync_->hash_cache, game_, seams.addon_clock)),
      auth_(make_auth_service(config, state_->http.client, seams.secret_store)),
      url_opener_(seams.url_opener ? seams.url_opener : zm_auth::service::open_authorize_url),
      skins_(std::make_shared<SkinService>(state_->http.raw, config.deployment.skin_services,
                                           seams.skin_clock)),
      feeds_(std::make_shared<FeedService>(FeedService{state_->api, seams.feed_request_timeout})),
      migration_started_(seams.migration_started ? seams.migration_started
                                                 : process_migration_flag()) {}

Core::~Core() {
    // Covers a core dropped without an explicit stop; after an earlier stop() this returns at
    // once.
    stop();
    // The HTTP engine lives on the runtime: every holder of a client goes first.
    feeds_.reset();
    skins_.reset();
    auth_.reset();
    addons_.reset();
    state_.reset();
}

void Core::stop() {
    // The lock is held through the whole shut-down, so a second caller waits for the first to
    // finish instead of returning while tasks are still ending.
    std::lock_guard lock(runtime_mutex_);
    if (!runtime_ || stopped_) return;
    stopped_ = true;
    // Cancelling first lets work that watches the token wind down, and the cache is saved before
    // shutdown() ends the tasks. runtime_ is shut down but not destroyed, since executor_ still
    // refers to it.
    state_->cancel_token.cancel();
    sync_->hash_cache->save();
    runtime_->shutdown();
}

bool Core::migration_started() const {
    return migration_started_->load();
}

// Two tasks make up one command: the first runs the body, the second waits for it and completes
// the promise. Because the second receives a failure as the result of join(), a failing body still
// answers the caller. For example, if the body of system_memory_mb() fails, its future yields 0
// and no alert appears, as its mode is Quiet.
template <class T, class Body>
Future<T> Core::command(int slot, OnFailure on_failure, T fallback, Body body) {
    zm_rt::Promise<T> promise;
    // Taken now because the promise moves into the waiting task below.
    auto future = promise.future();
    // Copied on the caller's thread, so the task uses the hook set when the command was called,
    // and later changes don't reach it.
    auto hook = on_task_start;
    // A lambda coroutine reads its captures from the closure object, not from its own frame. body
    // is therefore stored in this outer lambda and has to stay there until co_await body() has
    // finished.
    auto task = zm_rt::spawn(executor_,
                             [hook, slot, body = std::move(body)]() mutable -> zm_rt::Awaitable<T> {
                                 // Run inside the task, so a failure raised by the hook takes the
                                 // same path as one from the body.
                                 if (hook) hook(slot);
                                 T value = co_await body();
                                 co_return value;
                             });
    // This coroutine captures nothing and takes what it needs as parameters, which are kept in its
    // own frame. Captures would dangle, because the lambda object dies when command() returns
    // while the coroutine may still be waiting.
    auto await_task = [](zm_rt::JoinHandle<T> handle, zm_rt::Promise<T> done, T fb, OnFailure mode,
                         std::shared_ptr<EventService> events) -> zm_rt::Awaitable<void> {
        auto joined = co_await handle.join();
        if (joined) {
            done.set_value(std::move(*joined));
            co_return;
        }
        // A Quiet failure leaves no trace here beyond the fallback value. For Alert, the event
        // goes out before the promise is completed, so it is on its way before the caller can
        // react to the fallback.
        if (mode == OnFailure::Alert) {
            const std::string failure = joined.error().display();
            zm_log::error("[App] Async task failed: {}", failure);
            event::Alert alert;
            alert.title = texts::kAsyncErrorTitle;
            alert.message = failure;
            // The id is what acknowledge_alert() later uses to name this alert.
            alert.id = events->take_alert_id();
            events->emit(CoreEvent(std::move(alert)));
        }
        done.set_value(std::move(fb));
    };
    zm_rt::spawn(executor_, await_task(std::move(task), std::move(promise), std::move(fallback),
                                       on_failure, events_));
    return future;
}

template <class T>
Future<T> Core::fallback_only(int slot, OnFailure on_failure, T fallback) {
    return command(slot, on_failure, fallback,
                   [fallback]() -> zm_rt::Awaitable<T> { co_return fallback; });
}

Future<StartupOutcome> Core::run_startup() {
    startup::StartupContext context{state_, events_, reconnect_, self_update_};
    // Slot numbers follow the order of the interface's methods and also count those that need no
    // task, so 1 to 4, 18 and 34 never reach command(). Their one use is to tell on_task_start
    // which command is running.
    return command(0, OnFailure::Quiet, StartupOutcome{},
                   [context]() -> zm_rt::Awaitable<StartupOutcome> {
                       auto checked = co_await startup::run_startup_task(context);
                       // A start-up error is not a task failure: it becomes an outcome of kind
                       // Failed with its message. Only a task that fails outright yields the
                       // default StartupOutcome.
                       if (checked) co_return std::move(*checked);
                       StartupOutcome failed;
                       failed.kind = StartupOutcome::Kind::Failed;
                       failed.message = std::move(checked.error());
                       co_return failed;
                   });
}

EventReceiver Core::subscribe_events() {
    return events_->subscribe();
}

ReconnectStatus Core::reconnect_status() {
    // The status is worked out for the moment of the call, so two calls can differ without any
    // change in the service.
    return reconnect_status_at(reconnect_->reconnect(), std::chrono::steady_clock::now());
}

void Core::set_window_state(WindowState window) {
    game_->set_window_state(window);
    // The order of the two tests matters: exchange(true) runs only for ShownActive, so other
    // window states don't use up the trigger. It returns the previous value, so of several
    // simultaneous calls only the one that saw false submits the migration.
    if (window == WindowState::ShownActive && !migration_started_->exchange(true)) {
        // Nobody waits for the migration; it runs on the blocking pool.
        auto& pool = asio::use_service<zm_rt::BlockingPool>(
            asio::query(executor_, asio::execution::context));
        // The job owns a copy of the directories and needs nothing else from this core. It does
        // nothing when the pool passes false.
        pool.submit([dirs = state_->dirs](bool run) {
            if (run) migration::migrate_from_1x_task(dirs);
        });
    }
}

void Core::acknowledge_alert(std::uint64_t id) {
    events_->acknowledge_alert(id);
}

Future<Unit> Core::shutdown(ShutdownReason reason) {
    // The reason goes to the log only; the steps are the same for each.
    zm_log::info("[App] Shutdown requested: {}", shutdown_reason_name(reason));
    // Cancelled on the caller's thread, before the save is queued, so background work gets the
    // signal even if the save has to wait its turn. The runtime keeps running here, as the save
    // needs it; stop() is what ends it.
    state_->cancel_token.cancel();
    auto cache = sync_->hash_cache;
    return command(5, OnFailure::Alert, Unit{}, [cache]() -> zm_rt::Awaitable<Unit> {
        co_await save_hash_cache_task(cache);
        co_return Unit{};
    });
}

Future<Settings> Core::get_settings() {
    auto path = settings_->settings_path;
    return command(6, OnFailure::Quiet, Settings{}, [path]() -> zm_rt::Awaitable<Settings> {
        co_return settings::read_settings(path);
    });
}

Future<CommandResult> Core::save_settings(Settings values) {
    auto settings = settings_;
    // The ticket is drawn on the caller's thread, so tickets follow the order of the calls and not
    // the order in which the tasks happen to run. Of two quick saves the first gets n and the
    // second n + 1 even if the second task starts first, and save_settings_task can tell which
    // values are newer.
    const std::uint64_t ticket = ++settings->settings_tickets;
    return command(7, OnFailure::Alert, internal_error(), [settings, values, ticket]() {
        return save_settings_task(settings, values, ticket);
    });
}

Future<std::uint64_t> Core::system_memory_mb() {
    return command(8, OnFailure::Quiet, std::uint64_t{0}, []() { return system_memory_task(); });
}

Future<FileDialogOptions> Core::java_picker_options() {
    auto data_dir = state_->dirs.data_dir;
    // The last argument picks the dialog: false here for a file, true in the next method for a
    // folder.
    return command(9, OnFailure::Quiet, dialog_fallback(texts::kPickJava, false),
                   [data_dir]() { return java_picker_options_task(data_dir); });
}

Future<FileDialogOptions> Core::game_dir_picker_options() {
    auto settings = settings_;
    return command(10, OnFailure::Quiet, dialog_fallback(texts::kPickGameDir, true),
                   [settings]() { return game_dir_picker_options_task(settings); });
}

Future<std::expected<std::string, CommandError>> Core::change_game_dir(std::string path,
                                                                       bool delete_old) {
    auto settings = settings_;
    auto dirs = state_->dirs;
    // The fallback's type decides the type of the future, so the full std::expected has to be
    // spelled out; a bare std::unexpected would be deduced as the result type.
    return command(
        11, OnFailure::Alert,
        std::expected<std::string, CommandError>(std::unexpected(CommandError::internal())),
        [settings, dirs, path, delete_old]() {
            return change_game_dir_task(settings, dirs, path, delete_old);
        });
}

Future<std::expected<std::optional<std::string>, CommandError>> Core::reset_game_dir() {
    auto settings = settings_;
    // A success may still hold no path. If the task fails, the internal error reaches the caller
    // in the result alone, without an alert.
    return command(12, OnFailure::Quiet,
                   std::expected<std::optional<std::string>, CommandError>(
                       std::unexpected(CommandError::internal())),
                   [settings]() { return reset_game_dir_task(settings); });
}

Future<CommandResult> Core::uninstall(UninstallMode mode) {
    auto state = state_;
    std::shared_ptr<const SettingsService> settings = settings_;
    auto events = events_;
    return command(13, OnFailure::Alert, internal_error(), [state, settings, events, mode]() {
        return uninstall_task(state, settings, events, mode);
    });
}

Future<Unit> Core::open_external_url(std::string url) {
    return command(14, OnFailure::Alert, Unit{}, [url]() -> zm_rt::Awaitable<Unit> {
        auto tools = zm_platform::ToolPaths::system();
        // The qualified name selects the free function; unqualified, it would find this member.
        co_await zm_core::open_external_url(url, std::move(tools));
        co_return Unit{};
    });
}

Future<FolderResult> Core::open_mods_folder(std::optional<std::string> folder) {
    auto settings = settings_;
    // Quiet because the result itself carries the failure: false with an empty text.
    return command(15, OnFailure::Quiet, FolderResult{false, ""}, [settings, folder]() {
        // game_dir() is read when the task runs, not when the command is called, so a directory
        // change finished in between is taken into account. The game logs and the add-on commands
        // do the same.
        return open_folder(mods_folder(folder, settings->game_dir()),
                           zm_platform::ToolPaths::system());
    });
}

Future<FolderResult> Core::open_launcher_logs() {
    auto logs = state_->dirs.logs_dir;
    return command(16, OnFailure::Quiet, FolderResult{false, ""}, [logs]() {
        return zm_core::open_launcher_logs(logs, zm_platform::ToolPaths::system());
    });
}

Future<FolderResult> Core::open_game_logs() {
    auto settings = settings_;
    return command(17, OnFailure::Quiet, FolderResult{false, ""}, [settings]() {
        return open_folder(game_logs_folder(settings->game_dir()),
                           zm_platform::ToolPaths::system());
    });
}

std::string Core::launcher_version() {
    return state_->deployment.launcher_version;
}

Future<std::optional<std::string>> Core::installed_game_version() {
    auto data_dir = state_->dirs.data_dir;
    return command(19, OnFailure::Alert, std::optional<std::string>{},
                   [data_dir]() { return content::installed_game_version_task(data_dir); });
}

Future<std::optional<ChangelogResponse>> Core::changelog_to_show() {
    // The feed service itself is copied, not its pointer, so the task doesn't depend on feeds_,
    // which the destructor resets. The other changelog and news commands do likewise.
    auto feeds = *feeds_;
    auto launcher_dir = state_->dirs.launcher_dir;
    // The version compared is the launcher's own, not that of the installed game.
    auto current = state_->deployment.launcher_version;
    return command(20, OnFailure::Alert, std::optional<ChangelogResponse>{},
                   [feeds, launcher_dir, current]() {
                       return content::changelog_to_show(feeds, launcher_dir, current);
                   });
}

Future<std::optional<ChangelogResponse>> Core::current_changelog() {
    auto feeds = *feeds_;
    auto current = state_->deployment.launcher_version;
    return command(21, OnFailure::Alert, std::optional<ChangelogResponse>{}, [feeds, current]() {
        // The last argument tells changelog_or_warn how the version was chosen: here it is the
        // running launcher's, in changelog_for_version() the caller's.
        return content::changelog_or_warn(feeds, current, content::ChangelogAsked::Current);
    });
}

Future<std::vector<ChangelogSummaryDto>> Core::list_changelogs() {
    auto feeds = *feeds_;
    return command(22, OnFailure::Alert, std::vector<ChangelogSummaryDto>{},
                   [feeds]() { return content::fetch_changelog_list(feeds); });
}

Future<std::optional<ChangelogResponse>> Core::changelog_for_version(std::string version) {
    auto feeds = *feeds_;
    return command(23, OnFailure::Alert, std::optional<ChangelogResponse>{}, [feeds, version]() {
        return content::changelog_or_warn(feeds, version, content::ChangelogAsked::ByVersion);
    });
}

Future<std::vector<NewsItem>> Core::fetch_news() {
    auto feeds = *feeds_;
    return command(24, OnFailure::Alert, std::vector<NewsItem>{},
                   [feeds]() { return content::fetch_news(feeds); });
}

Future<FetchedImage> Core::fetch_image(std::string url) {
    // The whole state is captured, not just its http member, so the clients passed below stay
    // valid for as long as the fetch runs.
    auto state = state_;
    auto images = images_;
    return command(25, OnFailure::Alert, FetchedImage{}, [state, images, url]() {
        return zm_core::fetch_image(state->http, images, url);
    });
}

Future<std::optional<SkinHead>> Core::fetch_skin(std::string nickname,
                                                 std::optional<std::string> skin_url) {
    auto skins = skins_;
    return command(26, OnFailure::Alert, std::optional<SkinHead>{}, [skins, nickname, skin_url]() {
        return skin::fetch_skin(skins, nickname, skin_url);
    });
}

Future<ServerStatus> Core::server_status() {
    auto state = state_;
    auto reconnect = reconnect_;
    return command(27, OnFailure::Quiet, ServerStatus{},
                   [state, reconnect]() -> zm_rt::Awaitable<ServerStatus> {
                       auto ping = co_await servers::server_status(state, reconnect);
                       ServerStatus status;
                       status.online = ping.online;
                       // The counts are copied only from a server that is online, so an offline
                       // answer keeps the defaults of ServerStatus. Version and description are
                       // taken over in both cases.
                       if (ping.online) {
                           status.players_online = ping.players;
                           status.players_max = ping.max;
                       }
                       status.version = std::move(ping.version);
                       status.description = std::move(ping.description);
                       co_return status;
                   });
}

Future<std::optional<std::string>> Core::take_last_crash() {
    auto launcher_dir = state_->dirs.launcher_dir;
    return command(28, OnFailure::Alert, std::optional<std::string>{},
                   [launcher_dir]() { return take_last_crash_task(launcher_dir); });
}

Future<CommandResult> Core::launch_game(LaunchRequest request) {
    // A refusal is an ordinary result that is ready at once; it starts no task and so raises no
    // alert from command().
    auto refuse = [] {
        return zm_rt::ready_future<CommandResult>(std::unexpected(
            CommandError::make(CommandErrorCode::GameAlreadyRunning, texts::kGameAlreadyRunning)));
    };
    // exchange() tests and claims the flag in one step, so of two simultaneous calls just one gets
    // past. The other saw true and returns without clearing the flag, because the claim belongs to
    // the first.
    if (game_->launch_in_progress.exchange(true)) return refuse();
    if (game_->is_game_running()) {
        // This call made the claim, so it has to give it back; otherwise launches would still be
        // refused after the game has ended.
        game_->launch_in_progress.store(false);
        return refuse();
    }
    // These copies keep the services alive for the whole launch. Designated initialisers must
    // follow the order in which LaunchServices declares its fields.
    launch::LaunchServices services{
        .state = state_,
        .reconnect = reconnect_,
        .settings = settings_,
        .sync = sync_,
        .game = game_,
        .events = events_,
        .auth = auth_,
        .addon_step = addon_reconcile_step(addons_),
    };
    // Converted up front, so the task carries the options and not the request.
    auto options = launch::game_options_of(request);
    // Whatever ends the task lets the next launch in.
    return command(29, OnFailure::Alert, internal_error(),
                   [services, options]() -> zm_rt::Awaitable<CommandResult> {
                       // The guard lives in the coroutine's frame, so from its construction on the
                       // flag is cleared after a success, an error or an exception alike, and also
                       // when the suspended coroutine is destroyed. It holds its own pointer to
                       // the game service for that last step.
                       struct Release {
                           std::shared_ptr<GameService> game;
                           ~Release() { game->launch_in_progress.store(false); }
                       } release{services.game};
                       auto launched = co_await launch::launch_game(services, options);
                       // The launch's own error is passed on unchanged and raises no alert here; a
                       // success reaches the caller without details.
                       if (!launched) co_return std::unexpected(std::move(launched.error()));
                       co_return CommandResult{};
                   });
}

Future<std::vector<AddonListItem>> Core::list_addons() {
    // The pointer to const limits the task to the service's const members.
    std::shared_ptr<const AddonService> addons = addons_;
    auto settings = settings_;
    return command(30, OnFailure::Alert, std::vector<AddonListItem>{},
                   [addons, settings]() { return list_addons_task(addons, settings->game_dir()); });
}

Future<CommandResult> Core::install_addon(std::string slug) {
    std::shared_ptr<const AddonService> addons = addons_;
    auto settings = settings_;
    auto events = events_;
    // An error returned by the install task comes back in the result as it is. The alert and
    // internal_error() are for a task that fails without returning one.
    return command(31, OnFailure::Alert, internal_error(), [addons, settings, events, slug]() {
        return install_addon_task(addons, events, settings->game_dir(), slug);
    });
}

Future<CommandResult> Core::remove_addon(std::string slug) {
    std::shared_ptr<const AddonService> addons = addons_;
    auto settings = settings_;
    return command(32, OnFailure::Alert, internal_error(), [addons, settings, slug]() {
        return remove_addon_task(addons, settings->game_dir(), slug);
    });
}

Future<std::expected<MinecraftProfile, CommandError>> Core::sign_in_microsoft() {
    std::shared_ptr<const AuthService> auth = auth_;
    auto events = events_;
    // Copied into the task, so the sign-in doesn't reach back into this core to open the page.
    auto opener = url_opener_;
    return command(
        33, OnFailure::Alert,
        std::expected<MinecraftProfile, CommandError>(std::unexpected(CommandError::internal())),
        [auth, events, opener]() { return sign_in_task(auth, events, opener); });
}

void Core::cancel_sign_in() {
    // Sets a flag instead of starting a task or ending one. A running sign-in holds the same
    // AuthService, so it sees the change when it next looks at the flag, and its future completes
    // in the usual way.
    auth_->cancel_flag->store(true);
}

Future<std::optional<CurrentAccount>> Core::current_account() {
    std::shared_ptr<const AuthService> auth = auth_;
    // An empty value is the fallback as well, so the alert is all that tells a failed task from an
    // empty answer.
    return command(35, OnFailure::Alert, std::optional<CurrentAccount>{},
                   [auth]() { return current_account_task(auth); });
}

Future<Unit> Core::logout(std::string player) {
    std::shared_ptr<const AuthService> auth = auth_;
    // Unit carries no information, so the alert is the only sign of a task that failed.
    return command(36, OnFailure::Alert, Unit{},
                   [auth, player]() { return logout_task(auth, player); });
}

}  // namespace zm_core
