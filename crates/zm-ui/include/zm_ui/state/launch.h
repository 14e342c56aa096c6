#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zm_core/backend.h"
#include "zm_logic/launch.h"
#include "zm_ui/store.h"
#include "zm_ui/task.h"

namespace zm_ui {
class AppContext;
}

namespace zm_ui::state::launch {

enum class LaunchPhase : std::uint8_t { Idle = 0, Preparing = 1, Launching = 2, GameRunning = 3 };

using zm_logic::launch::LaunchStatusFlags;
using zm_logic::launch::LaunchStatusView;

// The Play action's state: what the play button and the progress dialog show,
// the running launch task, and where the launch stands.
class LaunchStore : public Store {
  public:
    explicit LaunchStore(AppContext& app, QObject* parent = nullptr);

    const LaunchStatusView& view() const { return view_; }
    bool busy() const { return busy_; }
    bool downloading() const { return downloading_; }
    LaunchPhase phase() const { return phase_; }
    bool has_task() const { return static_cast<bool>(task_); }

    // The play button: checks the add-on installs and the player name, opens the
    // progress dialog and starts the launch. Refused while a launch is busy.
    void play();
    // The result of the core's launch_game.
    void apply_launch_result(const zm_core::CommandResult& result);
    // The flags of one progress report; the caller notifies.
    void apply_status_flags(LaunchStatusFlags flags);

    // Core events.
    void apply_progress(const zm_core::event::LaunchProgress& report);
    // Kept only while the progress dialog is open and a launch is busy.
    void apply_game_output(zm_core::OutputStream stream, std::string_view line);
    void apply_game_running();
    void apply_game_exited();

    // The progress dialog's close button.
    void dismiss_progress();

  private:
    AppContext& app_;
    LaunchStatusView view_ = zm_logic::launch::default_launch_status();
    Task<> task_;
    bool busy_ = false;
    bool downloading_ = false;
    LaunchPhase phase_ = LaunchPhase::Idle;
};

// Awaits the saved settings, sends the launch with `username` and applies the
// result to the store (dropped when the store is gone).
Task<> launch_task(AppContext& app, QPointer<LaunchStore> store, std::string username);

// Small updates of the other stores that Play makes.
void clear_nickname_rule(AppContext& app);
void show_nickname_rule(AppContext& app, std::string text);
void notice_addons_busy(AppContext& app);
// The smoke state with a too-short nickname.
void set_smoke_nickname(AppContext& app);

}  // namespace zm_ui::state::launch
