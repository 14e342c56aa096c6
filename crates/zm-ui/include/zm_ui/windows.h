#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include "zm_ui/core_api.h"
#include "zm_ui/task.h"
#include "zm_ui/texts.h"

namespace zm_ui {
class AppContext;
class SplashWindow;
}  // namespace zm_ui

namespace zm_ui::windows {

struct Bounds {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

inline constexpr int kMainWidth = 1000;
inline constexpr int kMainHeight = 700;
inline constexpr int kSplashWidth = 400;
inline constexpr int kSplashHeight = 500;
inline constexpr const char* kMainTitle = texts::kMainWindowTitle;
inline constexpr std::chrono::milliseconds kSplashCloseDelay{500};
inline constexpr std::chrono::seconds kShutdownGrace{3};

// The two windows and the flags that make opening and quitting happen once.
struct Windows {
    QPointer<QWidget> splash;
    QPointer<QWidget> main;
    // The bounds of a main window that the smoke "reopen" hide closed.
    std::optional<Bounds> kept_bounds;
    bool main_hidden = false;
    bool quit_requested = false;
    bool smoke_reopen = false;
    bool main_opened = false;
};

// Opens the splash window centred on the primary display; none without a display.
SplashWindow* open_splash_window(AppContext& app);

// Opens the main window at `kept` or centred; none when it cannot be opened.
QWidget* open_main_window(AppContext& app, std::optional<Bounds> kept);

// Closes the splash 500 ms from now unless the main window's first frame did.
Task<> close_splash_task(AppContext& app);
void close_splash(AppContext& app);

// The launcher hides itself (state 2) and shows itself again (state 0).
void hide_main_window(AppContext& app);
void show_main_window(AppContext& app);
void close_main_keep_bounds(AppContext& app);
void activate_main(AppContext& app);

// The main window came on screen or left it.
void set_main_window_active(AppContext& app, bool visible);
void update_status_visible(AppContext& app, bool visible);

// Quits once: asks the core to shut down and terminates when it has, or after 3 s.
void request_quit(AppContext& app, zm_core::ShutdownReason reason);
Task<> quit_task(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend,
                 zm_core::ShutdownReason reason);
Task<> quit_after_delay_task(AppContext& app, std::chrono::nanoseconds delay);

void minimize_main_window(AppContext& app);

}  // namespace zm_ui::windows

namespace zm_ui {

// The splash window's close request: never closes it by itself; after a fatal
// start-up error it quits. True when the close may go ahead (already quitting).
bool on_splash_close_request(AppContext& app);

}  // namespace zm_ui
