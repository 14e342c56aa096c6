#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "folders.h"
#include "game_folder_carry.h"
#include "settings.h"
#include "texts.h"
#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_rt/blocking.h"

namespace zm_core {

namespace fs = std::filesystem;

namespace {

// Paths come from the user; a line break in one must not forge a log line.
std::string log_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += ch;
        }
    }
    return out;
}

// The settings file for a read-merge-write; an unusable one is kept aside first.
nlohmann::ordered_json load_for_rewrite(const fs::path& path) {
    bool unusable = false;
    auto object = settings::load_settings_json(path, &unusable);
    if (unusable) settings::keep_unusable_copy(path);
    return object;
}

// Whether the old folder may be deleted: the default one always; a custom one
// (from the settings file, which anything could have edited) only when it would
// still be accepted as a game folder.
bool may_delete(const SettingsService& settings, const zm_paths::AppDirs& dirs,
                const fs::path& old_dir) {
    const std::string old_key = folders::path_key(old_dir.string());
    // The launcher's own files (settings, sign-in, caches) never go with a game folder.
    for (const fs::path& own : {dirs.launcher_dir, dirs.data_dir}) {
        const std::string key = folders::path_key(own.string());
        if (key == old_key || folders::is_strictly_inside(key, old_key)) {
            zm_log::warn("[IPC] Old game dir {} not deleted: it holds the launcher's files",
                         log_safe(zm_paths::path_display(old_dir)));
            return false;
        }
    }
    if (old_key == folders::path_key(settings.default_game_dir.string())) return true;
    auto checked = folders::validate_game_dir(
        zm_paths::path_display(old_dir), folders::forbidden_game_dirs(), folders::user_root_dirs());
    if (!checked) {
        zm_log::warn("[IPC] Old game dir {} not deleted: {}",
                     log_safe(zm_paths::path_display(old_dir)), checked.error());
    }
    return checked.has_value();
}

CommandError fs_failure(const zm_paths::FsError& error) {
    return CommandError::make(CommandErrorCode::AccessDenied, error.display());
}

}  // namespace

zm_rt::Awaitable<FileDialogOptions> game_dir_picker_options_task(
    std::shared_ptr<SettingsService> settings_service) {
    const std::string chosen = settings::read_game_dir_setting(settings_service->settings_path);
    FileDialogOptions options;
    options.title = texts::kPickGameDir;
    options.start_folder =
        chosen.empty() ? zm_paths::path_display(settings_service->game_dir()) : chosen;
    options.pick_folder = true;
    co_return options;
}

zm_rt::Awaitable<std::expected<std::string, CommandError>> change_game_dir_task(
    std::shared_ptr<SettingsService> state, zm_paths::AppDirs dirs, std::string path,
    bool delete_old) {
    zm_log::info("[IPC] Changing game dir to: {}, deleteOld: {}", log_safe(path), delete_old);
    auto valid =
        folders::validate_game_dir(path, folders::forbidden_game_dirs(), folders::user_root_dirs());
    if (!valid) {
        zm_log::warn("[IPC] Rejected change-game-dir to unsafe path {}: {}", log_safe(path),
                     valid.error());
        co_return std::unexpected(
            CommandError::make(CommandErrorCode::InvalidInput, valid.error()));
    }

    auto guard = co_await state->op_lock.lock();
    const fs::path old_dir = state->game_dir();
    const fs::path new_dir = path;
    if (folders::path_key(old_dir.string()) == folders::path_key(path)) {
        co_return std::unexpected(
            CommandError::make(CommandErrorCode::InvalidInput, "Новая папка совпадает со старой"));
    }

    if (delete_old &&
        folders::is_strictly_inside(folders::path_key(path), folders::path_key(old_dir.string()))) {
        co_return std::unexpected(CommandError::make(
            CommandErrorCode::InvalidInput,
            "Новая папка не может находиться внутри старой, если старая удаляется"));
    }

    std::error_code ec;
    fs::create_directories(new_dir, ec);
    if (ec) {
        const zm_paths::FsError error("mkdir", new_dir, ec);
        co_return std::unexpected(fs_failure(error));
    }

    // The player's content is copied first: until the settings name the new
    // folder, the old one stays complete and in force, and a failed copy leaves
    // it in place. A folder that goes whole takes everything in it along, so
    // then all but the launcher's own entries come over (worlds, screenshots,
    // options); otherwise the player's files stay where they are and only mods
    // and resource packs follow.
    const bool remove_old =
        delete_old && fs::exists(fs::status(old_dir, ec)) && may_delete(*state, dirs, old_dir);
    const bool whole = remove_old && folders::is_removed_whole(old_dir, dirs.data_dir);
    auto carry = [old_dir, new_dir, whole] {
        return whole ? folders::carry_over_game_folder(old_dir, new_dir)
                     : folders::carry_over_user_content(old_dir, new_dir, /*move=*/false);
    };
    auto carried = co_await zm_rt::spawn_blocking(std::move(carry));
    if (!carried) {
        co_return std::unexpected(
            CommandError::make(CommandErrorCode::Internal, carried.error().display()));
    }
    if (!*carried) co_return std::unexpected(fs_failure(carried->error()));

    auto object = load_for_rewrite(state->settings_path);
    object["gameDir"] = path;
    auto written = settings::write_settings_json(state->settings_path, object);
    if (!written) co_return std::unexpected(fs_failure(written.error()));
    state->set_game_dir_override(new_dir);

    // Only now may the old folder go; what cannot be removed stays and is logged.
    if (remove_old) {
        auto clean = [old_dir, data_dir = dirs.data_dir] {
            return folders::clean_game_dir(old_dir, data_dir);
        };
        auto failures = co_await zm_rt::spawn_blocking(std::move(clean));
        for (const zm_paths::FsError& failure :
             failures.value_or(std::vector<zm_paths::FsError>{})) {
            zm_log::warn("[IPC] Old game dir not fully removed: {}", failure.display());
        }
    }

    const std::string old_text = zm_paths::path_display(old_dir);
    zm_log::info("[IPC] Game dir changed successfully, old dir was: {}", log_safe(old_text));
    co_return old_text;
}

zm_rt::Awaitable<std::expected<std::optional<std::string>, CommandError>> reset_game_dir_task(
    std::shared_ptr<SettingsService> state) {
    zm_log::info("[IPC] Resetting game dir to default");
    auto guard = co_await state->op_lock.lock();

    // The file is written first: clearing the override on a failed write would
    // bring the old folder back at the next start while this run uses the default.
    auto object = load_for_rewrite(state->settings_path);
    object.erase("gameDir");
    auto written = settings::write_settings_json(state->settings_path, object);
    if (!written) {
        zm_log::error("[IPC] Failed to save settings: {}", written.error().display());
        co_return std::unexpected(fs_failure(written.error()));
    }
    const auto previous = state->game_dir_override();
    state->set_game_dir_override(std::nullopt);

    zm_log::info("[IPC] Game dir reset successfully");
    if (!previous) co_return std::nullopt;
    co_return zm_paths::path_display(*previous);
}

}  // namespace zm_core
