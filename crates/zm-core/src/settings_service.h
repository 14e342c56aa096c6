#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zm_core/command_error.h"
#include "zm_core/types.h"
#include "zm_rt/asio.h"
#include "zm_rt/async_mutex.h"

namespace zm_core {

// How the game start loads LWJGL; found out by the first game start.
enum class LwjglMode : std::uint8_t { Undetermined = 255 };

// The settings file and what the launcher keeps from it while it runs: the
// game folder in force, the Java installations found, the LWJGL mode.
class SettingsService {
  public:
    // The game folder starts as the "gameDir" setting when that names something.
    SettingsService(std::filesystem::path settings_path, std::filesystem::path default_game_dir);

    const std::filesystem::path settings_path;
    const std::filesystem::path default_game_dir;

    // Held across waits by every read-merge-write of the settings file.
    zm_rt::AsyncMutex op_lock;
    // Settings saves take effect in call order: each takes a ticket when it is
    // called; under op_lock a save older than the last one written writes nothing.
    std::atomic<std::uint64_t> settings_tickets{0};
    std::uint64_t settings_written = 0;  // guarded by op_lock

    // The effective game directory: the chosen folder, else the default.
    std::filesystem::path game_dir() const;
    std::optional<std::filesystem::path> game_dir_override() const;
    void set_game_dir_override(std::optional<std::filesystem::path> dir);

    // Java installations found on the system.
    std::optional<std::vector<std::string>> java_cache() const;
    void set_java_cache(std::vector<std::string> candidates);

    LwjglMode lwjgl_mode() const;
    void set_lwjgl_mode(LwjglMode mode);

  private:
    mutable std::mutex game_dir_mutex_;
    std::optional<std::filesystem::path> game_dir_override_;
    mutable std::mutex java_mutex_;
    std::optional<std::vector<std::string>> java_cache_;
    mutable std::mutex lwjgl_mutex_;
    LwjglMode lwjgl_mode_ = LwjglMode::Undetermined;
};

// The body of save_settings: merges `values` into the file under op_lock unless
// a later save (a higher ticket) was written first.
zm_rt::Awaitable<std::expected<void, CommandError>> save_settings_task(
    std::shared_ptr<SettingsService> settings, Settings values, std::uint64_t ticket);

}  // namespace zm_core
