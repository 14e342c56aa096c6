#pragma once

#include <functional>
#include <string>

namespace zm_ui {
class AppContext;
}

namespace zm_ui::views {

// Opens a web address outside the launcher; the result is not awaited (the
// core logs a refusal).
using OpenUrl = std::function<void(std::string url)>;

// The core's opener as a view is handed it: each call a detached task.
OpenUrl url_opener(AppContext& app);

}  // namespace zm_ui::views
