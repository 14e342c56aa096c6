#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zm_core/backend.h"
#include "zm_logic/launch.h"
#include "zm_rt/unique_function.h"
#include "zm_ui/draw/time.h"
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

// The four switches of the settings dialog, in its order.
enum class SettingsToggle : std::uint8_t {
    AutoConnect = 0,
    SoundsEnabled = 1,
    ReopenLauncher = 2,
    TerminalBgEnabled = 3,
};

// How long the save button reads "Сохранено!" after a save.
inline constexpr std::chrono::milliseconds kSavedFeedback{1500};

// The saved settings, the settings dialog's draft and the memory slider.
class SettingsStore : public Store {
  public:
    explicit SettingsStore(AppContext& app, QObject* parent = nullptr);

    const zm_core::Settings& saved() const { return saved_; }
    const std::optional<zm_core::Settings>& draft() const { return draft_; }
    // The draft while there is one, else the saved settings: what the dialog shows.
    const zm_core::Settings& shown() const { return draft_ ? *draft_ : saved_; }
    const RamPresets& ram_slider() const { return ram_slider_; }
    bool loaded() const { return loaded_; }
    // Until when the save button reads "Сохранено!".
    const std::optional<draw::Instant>& saved_until() const { return saved_until_; }
    // A game-folder change or reset is with the core: saves wait for its answer.
    bool folder_change_running() const { return folder_changes_ > 0; }
    // The running save of the settings dialog, if any.
    const Task<>& save_slot() const { return save_task_; }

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

    // Save: the draft becomes the saved settings, the interface follows at once
    // and the core writes them (a newer save replaces a running one). Without a
    // draft nothing happens.
    void commit();
    // Every other way of closing the dialog drops its changes.
    void discard_draft();

    // Draft edits; each changes nothing without a draft. They return whether
    // the draft changed (the switch: its new value).
    std::optional<bool> toggle(SettingsToggle toggle);
    bool set_draft_ram(std::uint32_t mb);
    bool set_draft_gpu(std::uint8_t preference);
    bool set_draft_java_path(std::string path);
    // A game folder the core has switched to (empty: the default): the saved
    // settings and the draft both, so that no later save brings the old back.
    void set_game_dir(std::string folder);

    // Brackets a game-folder change or reset with the core. Saves asked for
    // meanwhile are held and sent once the last one has answered, naming the
    // game folder as the saved settings then do: sent before, they would be
    // written after the change and bring the emptied old folder back.
    class FolderChange {
      public:
        explicit FolderChange(SettingsStore& store);
        FolderChange(FolderChange&& other) noexcept
            : store_(std::exchange(other.store_, nullptr)) {}
        FolderChange& operator=(FolderChange&&) = delete;
        ~FolderChange();

      private:
        QPointer<SettingsStore> store_;
    };

  private:
    static Task<> load_task(AppContext& app, QPointer<SettingsStore> store);
    // The dialog's save: the feedback on success, a message box on failure.
    static Task<> save(AppContext& app, QPointer<SettingsStore> store, zm_core::Settings record);
    static Task<> save_quietly(AppContext& app, QPointer<SettingsStore> store,
                               zm_core::Settings record);
    // For a save to wait on while a folder change runs.
    zm_rt::UniqueFunction<void(CallbackAwaiter<bool>::Done)> hold_save();
    void save_saved();
    void end_folder_change();
    void set_saved_until(std::optional<draw::Instant> until);

    AppContext& app_;
    zm_core::Settings saved_;
    RamPresets ram_slider_ = zm_logic::launch::ram_presets();
    std::optional<zm_core::Settings> draft_;
    bool loaded_ = false;
    std::optional<std::string> typed_before_load_;
    std::vector<zm_rt::UniqueFunction<void()>> load_waiters_;
    std::optional<draw::Instant> saved_until_;
    Task<> save_task_;
    int folder_changes_ = 0;
    std::vector<zm_rt::UniqueFunction<void(bool)>> held_saves_;
};

// Sends one complete settings record to the core; a failure is logged.
Task<> save_task(AppContext& app, zm_core::Settings settings);

// The text a failure shows: the display text, else the message, when either
// has more than white space; else nothing.
std::optional<std::string> failure_text(const zm_core::CommandError& error);

// The settings' informational message box, titled "Zelmora Launcher".
void show_settings_message(AppContext& app, std::string text);

// The two settings that act inside the interface: sounds, and the background
// animation (its inverse is the background's animation-off flag).
void apply_ui_settings(AppContext& app, bool sounds_enabled, bool terminal_bg_enabled);

}  // namespace zm_ui::state::settings
