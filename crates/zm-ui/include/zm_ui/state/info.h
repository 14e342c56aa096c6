#pragma once

#include <optional>
#include <string>

#include "zm_ui/store.h"
#include "zm_ui/task.h"
#include "zm_ui/texts.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::info {

// The version corner's texts; placeholders until the versions are loaded.
class AppInfo : public Store {
  public:
    explicit AppInfo(AppContext& app, QObject* parent = nullptr);

    const std::string& version_text() const { return version_text_; }
    const std::optional<std::string>& game_version() const { return game_version_; }

    // Takes the launcher's version at once and starts reading the installed
    // game's version.
    Task<> load();
    // "Fabric <version>", or no game line for a missing or empty version.
    void apply_game_version(const std::optional<std::string>& version);

  private:
    static Task<> load_task(AppContext& app, QPointer<AppInfo> store);

    AppContext& app_;
    std::string version_text_ = texts::kLauncherVersionPlaceholder;
    std::optional<std::string> game_version_ = texts::kGameVersionPlaceholder;
};

}  // namespace zm_ui::state::info
