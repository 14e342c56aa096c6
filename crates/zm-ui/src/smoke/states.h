#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

// The named demonstration states of the visual smoke tests. Only the run
// environment's smoke state reaches them; the program entry never sets one.
namespace zm_ui::smoke {

// Sets up the state `name`, the last step of the main screen's wiring. Tasks
// it starts are detached; an unknown name is logged and changes nothing.
void apply_state(AppContext& app, std::string_view name);

// "reopen": hides the main window after 1 s and shows it again 1 s later.
Task<> reopen_task(AppContext& app);
// "main-hide-progress": closes the progress dialog after 3 s.
Task<> main_screen_task(AppContext& app);
// "changelog-versions": the version list, after the current changelog when
// the dialog was not open yet.
Task<> changelog_versions_task(AppContext& app, bool was_open);

// A number in a state name: unsigned decimal, one leading "+" allowed.
std::optional<std::uint64_t> parse_state_number(std::string_view text);

}  // namespace zm_ui::smoke
