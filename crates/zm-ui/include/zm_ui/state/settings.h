#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zm_core/backend.h"
#include "zm_logic/launch.h"
#include "zm_rt/unique_function.h"
#include "zm_ui/store.h"
#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::settings {

using zm_logic::launch::RamPresets;

// The memory slider for a machine with `system_mb` of memory: 2048 MB up to 70 %
// of it in steps of 512 with five tick labels; the fixed presets when unknown (0).
RamPresets ram_slider_for(std::uint64_t system_mb);

// The saved settings, the settings dialog's draft and the memory slider.
class SettingsStore : public Store {
  public:
    explicit SettingsStore(AppContext& app, QObject* parent = nullptr);

    const zm_core::Settings& saved() const { return saved_; }
    const std::optional<zm_core::Settings>& draft() const { return draft_; }
    const RamPresets& ram_slider() const { return ram_slider_; }
    bool loaded() const { return loaded_; }

    // Reads the settings and the machine's memory from the core and applies them.
    Task<> load();
    void apply_loaded(zm_core::Settings read, std::uint64_t system_mb);
    // The settings dialog opens on a copy of the saved settings.
    void begin_edit();
    // Every change of the nickname field. Before the first load the name waits
    // and replaces the loaded one; afterwards a valid name is saved at once.
    void set_username(const std::string& text);
    // Runs `ready` once the first load has been applied (at once when it has).
    void when_loaded(zm_rt::UniqueFunction<void()> ready);

  private:
    static Task<> load_task(AppContext& app, QPointer<SettingsStore> store);
    void save_saved();

    AppContext& app_;
    zm_core::Settings saved_;
    RamPresets ram_slider_ = zm_logic::launch::ram_presets();
    std::optional<zm_core::Settings> draft_;
    bool loaded_ = false;
    std::optional<std::string> typed_before_load_;
    std::vector<zm_rt::UniqueFunction<void()>> load_waiters_;
};

// Sends one complete settings record to the core; a failure is logged.
Task<> save_task(AppContext& app, zm_core::Settings settings);

// The two settings that act inside the interface: sounds, and the background
// animation (its inverse is the background's animation-off flag).
void apply_ui_settings(AppContext& app, bool sounds_enabled, bool terminal_bg_enabled);

}  // namespace zm_ui::state::settings
