#pragma once

#include <cstdint>

namespace zm_ui {
class AppContext;
}

// The shell's side of the settings dialog's controls that reach the core or
// another dialog; each plays its click first.
namespace zm_ui::modals::settings {

enum class LogFolder : std::uint8_t { Launcher = 0, Game = 1 };

// Cancel and the backdrop: the draft goes and the dialog closes.
void close_settings(AppContext& app);
// Opens a log folder; one that will not open has its path copied and a warning.
void open_logs(AppContext& app, LogFolder folder);
// Closes the dialog (dropping the draft) and shows the current changelog.
void open_changelog_from_settings(AppContext& app);
// The uninstall dialog over the settings; a running uninstall stays locked.
void open_uninstall(AppContext& app);
// A chosen Java file goes into the draft.
void pick_java(AppContext& app);
// After a confirmation the core moves the game to a chosen folder, at once.
void change_game_dir(AppContext& app);
// After a confirmation the default game folder applies again, at once.
void reset_game_dir(AppContext& app);

}  // namespace zm_ui::modals::settings
