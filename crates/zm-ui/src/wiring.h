#pragma once

#include "zm_ui/task.h"

namespace zm_ui {

class AppContext;

// What starts once the main window is open: the version corner, the offline
// banner from the core's reconnect state, the account check together with the
// settings load, then wire_settings_auth_skin and wire_main_screen (detached).
void start_main_screen(AppContext& app);

// Awaits the account check and the settings load, then brings the nickname,
// the account and the head into line with the saved user name.
Task<> wire_settings_auth_skin(AppContext& app, Task<> account_check, Task<> settings_load);

// Fills the main screen one step after the other: the news, the server status,
// the last crash report, the what's-new changelog, then the 15-second status
// poll and the smoke-test state, if one was given.
Task<> wire_main_screen(AppContext& app);

}  // namespace zm_ui
