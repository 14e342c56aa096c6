#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../event_service.h"
#include "../game_service.h"
#include "zm_core/backend.h"
#include "zm_game/error.h"
#include "zm_game/files.h"
#include "zm_game/records.h"
#include "zm_platform/child.h"
#include "zm_rt/asio.h"

namespace zm_core::launch {

// Where a game start works and whom it tells.
struct GameStartContext {
    std::filesystem::path launcher_dir;  // "game_process.json", "last_crash.txt"
    std::filesystem::path data_dir;      // the game files and the downloaded Java
    std::filesystem::path game_dir;      // the game's working directory
    std::string launcher_version;
    std::string default_server_address;
    std::shared_ptr<GameService> game;
    std::shared_ptr<EventService> events;
};

// One Play request as the game start gets it.
struct GameStartRequest {
    std::string template_text;
    std::optional<zm_game::LaunchSession> session;
    std::optional<std::string> launch_token;
    zm_game::GameLaunchOptions options;
    std::string server_address;  // may be empty
};

// Builds the command line, chooses the Java, starts the game in a process group
// of its own, records it in "game_process.json" and hands it to the watchers.
// Ends once the game runs; a second start meanwhile is refused. A failure is the
// game-start error as the user reads it.
zm_rt::Awaitable<CommandResult> start_game(GameStartContext context, GameStartRequest request);

// The folder the game gets as its temporary folder when the system one cannot
// be written ("tmp" in the data directory, created when missing); nothing when
// the system one is fine.
std::expected<std::optional<std::filesystem::path>, zm_game::GameError> probe_temp_dir(
    const std::filesystem::path& data_dir);

// The launcher's environment with the temporary folder and the GPU choice.
zm_platform::EnvPairs build_child_env(const std::optional<std::filesystem::path>& tmp_override,
                                      zm_game::GpuPreference preference);

// Writes "game_process.json"; a failure is logged and otherwise ignored.
void write_game_process_record(const std::filesystem::path& launcher_dir,
                               const zm_game::files::GameProcessRecord& record);

}  // namespace zm_core::launch
