/*
 * Holds the version texts of the launcher and the installed game. load sets the launcher's text at
 * once, then returns a task that waits for the backend to report the game's.
 */
#include "zm_ui/state/info.h"

#include <fmt/format.h>

#include "zm_ui/app_context.h"

namespace zm_ui::state::info {

AppInfo::AppInfo(AppContext& app, QObject* parent) : Store(app.updates(), parent), app_(app) {}

Task<> AppInfo::load() {
    const std::string version = app_.stores().backend->launcher_version();
    // An empty version leaves the earlier text as it is.
    if (!version.empty()) {
        auto scope = update();
        version_text_ = fmt::format(fmt::runtime(texts::kLauncherVersionFormat), version);
        notify();
    }
    return load_task(app_, this);
}

Task<> AppInfo::load_task(AppContext& app, QPointer<AppInfo> store) {
    auto backend = app.stores().backend;
    const auto version = co_await app.wait(backend->installed_game_version());
    if (store) store->apply_game_version(version);
}

void AppInfo::apply_game_version(const std::optional<std::string>& version) {
    auto scope = update();
    if (version && !version->empty()) {
        game_version_ = fmt::format(fmt::runtime(texts::kGameVersionFormat), *version);
    } else {
        // An absent or empty version clears the text, so one from an earlier load does not linger.
        game_version_.reset();
    }
    notify();
}

}  // namespace zm_ui::state::info
