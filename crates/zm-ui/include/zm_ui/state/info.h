#pragma once

#include <optional>
#include <string>

#include "zm_ui/store.h"
#include "zm_ui/texts.h"

namespace zm_ui::state::info {

// The version corner's texts; placeholders until the versions are loaded.
class AppInfo : public Store {
  public:
    explicit AppInfo(UpdateQueue& updates, QObject* parent = nullptr) : Store(updates, parent) {}

    const std::string& version_text() const { return version_text_; }
    const std::optional<std::string>& game_version() const { return game_version_; }

  private:
    std::string version_text_ = texts::kLauncherVersionPlaceholder;
    std::optional<std::string> game_version_ = texts::kGameVersionPlaceholder;
};

}  // namespace zm_ui::state::info
