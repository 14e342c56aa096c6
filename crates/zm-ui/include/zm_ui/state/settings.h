#pragma once

#include <optional>

#include "zm_core/types.h"
#include "zm_ui/store.h"

namespace zm_ui::state::settings {

// The saved settings and the settings dialog's draft; defaults until loaded.
class SettingsStore : public Store {
  public:
    explicit SettingsStore(UpdateQueue& updates, QObject* parent = nullptr)
        : Store(updates, parent) {}

    const zm_core::Settings& saved() const { return saved_; }
    const std::optional<zm_core::Settings>& draft() const { return draft_; }
    bool loaded() const { return loaded_; }

  private:
    zm_core::Settings saved_;
    std::optional<zm_core::Settings> draft_;
    bool loaded_ = false;
};

}  // namespace zm_ui::state::settings
