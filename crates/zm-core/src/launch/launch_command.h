#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "../auth_service.h"
#include "../core_state.h"
#include "../event_service.h"
#include "../game_service.h"
#include "../reconnect_service.h"
#include "../settings_service.h"
#include "../sync_service.h"
#include "launch/game_sync.h"
#include "zm_core/command_error.h"
#include "zm_game/records.h"
#include "zm_rt/task.h"

// One Play request from the command interface to a spawned game.
namespace zm_core::launch {

// What a launch works with; each launch holds its own copy.
struct LaunchServices {
    std::shared_ptr<const CoreState> state;
    std::shared_ptr<ReconnectService> reconnect;
    std::shared_ptr<SettingsService> settings;
    std::shared_ptr<SyncService> sync;
    std::shared_ptr<GameService> game;
    std::shared_ptr<EventService> events;
    std::shared_ptr<const AuthService> auth;
    // Fills the sync run's add-on step; unset: none.
    decltype(GameSyncServices::addon_step) addon_step;
};

struct LaunchOutcome {
    bool offline = false;
};

// The pending server choice: ready, or a selection task still running. Going
// away with a running task aborts it.
class ServerChoice {
  public:
    static ServerChoice ready(std::string address);
    static ServerChoice spawned(zm_rt::JoinHandle<std::string> task);
    ServerChoice(ServerChoice&&) = default;
    ServerChoice& operator=(ServerChoice&&) = default;
    ~ServerChoice();

    // The address; a task that ended abnormally gives `fallback`.
    zm_rt::Awaitable<std::string> take(std::string fallback);

  private:
    ServerChoice() = default;
    std::optional<std::string> ready_;
    zm_rt::JoinHandle<std::string> task_;
};

inline constexpr const char* kNoFilesText =
    "Не удалось подключиться к серверу. Чтобы скачать файлы игры, нужен хотя бы один запуск с "
    "интернет-соединением.";

// The refreshed session of the player, if any.
zm_rt::Awaitable<std::optional<zm_game::LaunchSession>> ensure_fresh_token(
    std::shared_ptr<const AuthService> auth, std::string name);

// The whole launch; ends once the game has been handed to its watchers.
zm_rt::Awaitable<std::expected<LaunchOutcome, CommandError>> launch_game(
    LaunchServices services, zm_game::GameLaunchOptions options);

}  // namespace zm_core::launch
