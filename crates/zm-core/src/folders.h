#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings_service.h"
#include "zm_core/command_error.h"
#include "zm_core/types.h"
#include "zm_paths/app_dirs.h"
#include "zm_paths/fs_error.h"
#include "zm_rt/asio.h"

// Rules for a game folder the user chooses, and the moves between folders.
namespace zm_core::folders {

// HOME when it is set and not empty.
std::optional<std::string> home_dir();

// Folders that must never hold the game (nor contain it): the home directory
// first, then the system folders. Read from the environment on every call.
std::vector<std::string> forbidden_game_dirs();

// HOME, APPDATA and LOCALAPPDATA, each when set and not empty. Folders inside
// these are allowed even though the home directory itself is forbidden.
std::vector<std::string> user_root_dirs();

// The text two paths are compared by: absolute, normalised, without trailing
// separators (the root gives ""), fully lower-cased. Links are not followed.
std::string path_key(std::string_view path);

// Whether key `inner` names a folder strictly below key `outer`.
bool is_strictly_inside(std::string_view inner, std::string_view outer);

// Success, or the refusal shown to the user.
std::expected<void, std::string> validate_game_dir(std::string_view path,
                                                   const std::vector<std::string>& forbidden,
                                                   const std::vector<std::string>& user_roots);

// The player's own content, kept across a change of game folder.
inline constexpr const char* kCarriedFolders[] = {"mods", "resourcepacks"};

// Merges the carried folders of `old_dir` into `new_dir`, never replacing a
// file that is already there. Moves them when `move`, copies otherwise (the
// old folder stays untouched). Links are carried as links. Blocking.
std::expected<void, zm_paths::FsError> carry_over_user_content(const std::filesystem::path& old_dir,
                                                               const std::filesystem::path& new_dir,
                                                               bool move);

// What the launcher itself puts in a game folder: its fixed folders and marker
// files. A folder the user chose may hold their own files beside these.
inline constexpr const char* kLauncherGameEntries[] = {
    "mods",          "resourcepacks",       "config", ".integrity_last_check",
    ".game_version", ".manifest_timestamp",
};

// Removes a game folder the launcher no longer uses. Inside the launcher's data
// directory it goes whole; elsewhere only kLauncherGameEntries and the `listed`
// relative paths (the synced game files) are removed, then the folder itself
// when nothing else is left. Links are removed as links. Yields what could not
// be removed. Blocking.
std::vector<zm_paths::FsError> clean_game_dir(const std::filesystem::path& dir,
                                              const std::filesystem::path& data_dir,
                                              const std::vector<std::string>& listed = {});

}  // namespace zm_core::folders

namespace zm_core {

// The game-folder dialog: opens at the "gameDir" setting, else at the game directory.
zm_rt::Awaitable<FileDialogOptions> game_dir_picker_options_task(
    std::shared_ptr<SettingsService> settings);

// Switches to `path` (created when missing), carrying mods and resource packs
// over and optionally deleting the old folder (never one that holds the
// launcher's own directories in `dirs`). Yields the old folder's path.
zm_rt::Awaitable<std::expected<std::string, CommandError>> change_game_dir_task(
    std::shared_ptr<SettingsService> settings, zm_paths::AppDirs dirs, std::string path,
    bool delete_old);

// Back to the default game directory; yields the custom folder that was in force.
// A settings file that cannot be written fails it, and the folder stays as it was.
zm_rt::Awaitable<std::expected<std::optional<std::string>, CommandError>> reset_game_dir_task(
    std::shared_ptr<SettingsService> settings);

}  // namespace zm_core
