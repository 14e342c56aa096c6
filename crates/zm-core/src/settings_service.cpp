/*
 * Holds the launcher's settings state while it runs and performs the ordered save to disk. The
 * constructor reads the game folder from the file once; afterwards the folder in force changes
 * through its setter, and saving settings doesn't touch it. The in-memory values have separate
 * mutexes and are handed out as copies, so no caller keeps a reference into guarded state. The
 * file has its own async lock, which a save holds from the ticket check to the end of the write.
 */
#include "settings_service.h"

#include <system_error>

#include "folders.h"
#include "settings.h"
#include "zm_log/logger.h"

namespace zm_core {

namespace {

// The folder named in the settings file, when it exists. The file may have been
// edited by hand or written by the 1.x launcher, so the folder must pass the
// rules of the game-folder dialog too: the sync writes into it.
std::optional<std::filesystem::path> initial_game_dir(const std::filesystem::path& settings_path) {
    const std::string chosen = settings::read_game_dir_setting(settings_path);
    std::error_code ec;
    // The overload with an error code doesn't throw. An empty or missing folder returns below
    // without a warning; a folder that exists but breaks a rule is logged.
    const auto status = std::filesystem::status(chosen, ec);
    if (chosen.empty() || !std::filesystem::exists(status)) return std::nullopt;
    auto valid = folders::validate_game_dir(chosen, folders::forbidden_game_dirs(),
                                            folders::user_root_dirs());
    if (valid && !std::filesystem::is_directory(status)) {
        valid = std::unexpected(std::string("not a folder"));
    }
    if (!valid) {
        zm_log::warn(
            "[Settings] Ignoring gameDir {:?} from the settings file ({}), using the "
            "default game folder",
            chosen, valid.error());
        return std::nullopt;
    }
    return std::filesystem::path(chosen);
}

}  // namespace

SettingsService::SettingsService(std::filesystem::path path, std::filesystem::path default_dir)
    : settings_path(std::move(path)),
      default_game_dir(std::move(default_dir)),
      game_dir_override_(initial_game_dir(settings_path)) {}

std::filesystem::path SettingsService::game_dir() const {
    std::lock_guard lock(game_dir_mutex_);
    return game_dir_override_.value_or(default_game_dir);
}

std::optional<std::filesystem::path> SettingsService::game_dir_override() const {
    std::lock_guard lock(game_dir_mutex_);
    return game_dir_override_;
}

void SettingsService::set_game_dir_override(std::optional<std::filesystem::path> dir) {
    std::lock_guard lock(game_dir_mutex_);
    game_dir_override_ = std::move(dir);
}

std::optional<std::vector<std::string>> SettingsService::java_cache() const {
    std::lock_guard lock(java_mutex_);
    return java_cache_;
}

void SettingsService::set_java_cache(std::vector<std::string> candidates) {
    std::lock_guard lock(java_mutex_);
    java_cache_ = std::move(candidates);
}

LwjglMode SettingsService::lwjgl_mode() const {
    std::lock_guard lock(lwjgl_mutex_);
    return lwjgl_mode_;
}

void SettingsService::set_lwjgl_mode(LwjglMode mode) {
    std::lock_guard lock(lwjgl_mutex_);
    lwjgl_mode_ = mode;
}

zm_rt::Awaitable<std::expected<void, CommandError>> save_settings_task(
    std::shared_ptr<SettingsService> service, Settings values, std::uint64_t ticket) {
    auto guard = co_await service->op_lock.lock();
    // A later save got the lock first: its values are the user's latest.
    if (ticket < service->settings_written) co_return std::expected<void, CommandError>{};
    bool unusable = false;
    const auto current = settings::load_settings_json(service->settings_path, &unusable);
    if (unusable) settings::keep_unusable_copy(service->settings_path);
    auto written = settings::write_settings_json(service->settings_path,
                                                 settings::merge_settings(values, current));
    if (!written) {
        co_return std::unexpected(
            CommandError::make(CommandErrorCode::AccessDenied, written.error().display()));
    }
    // Set after a successful write only: a failed save must not make an older one that is still
    // waiting skip its write.
    service->settings_written = ticket;
    co_return std::expected<void, CommandError>{};
}

}  // namespace zm_core
