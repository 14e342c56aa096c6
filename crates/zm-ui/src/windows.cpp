/*
 * Opens, hides, reopens and closes the splash and main windows, and runs the quit. The functions
 * share the record in app.windows(): the window pointers, the kept bounds and the flags for
 * hidden, opened and quitting. Its fields are changed before the windows are touched, so repeated
 * calls and late callbacks find the new state and stop. Visibility changes pass through
 * set_main_window_active, which informs the stores and the core.
 */
#include "zm_ui/windows.h"

#include <QGuiApplication>
#include <QScreen>

#include "actions.h"
#include "zm_log/logger.h"
#include "zm_ui/app_context.h"
#include "zm_ui/main_window.h"
#include "zm_ui/splash_window.h"

namespace zm_ui::windows {

namespace {

using zm_core::ShutdownReason;
using zm_core::WindowState;

// Centred on the primary display, each side clamped to the display's size.
std::optional<QRect> centred(int width, int height) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::nullopt;
    const QRect display = screen->geometry();
    const QSize size(std::min(width, display.width()), std::min(height, display.height()));
    // On a 1920 by 1080 display at the origin, center() is (959, 539), so a 1000 by 700 window
    // starts at (459, 189).
    return QRect(display.center() - QPoint(size.width() / 2, size.height() / 2), size);
}

QRect to_rect(const Bounds& bounds) {
    return QRectF(bounds.x, bounds.y, bounds.width, bounds.height).toRect();
}

void report_window_state(AppContext& app, WindowState state) {
    if (app.has_stores() && app.stores().backend) app.stores().backend->set_window_state(state);
}

}  // namespace

// Returns null, with a log line, when there is no display, no stores or no splash store; the
// window needs that store from its construction on.
SplashWindow* open_splash_window(AppContext& app) {
    const auto geometry = centred(kSplashWidth, kSplashHeight);
    if (!geometry || !app.has_stores() || !app.stores().splash) {
        zm_log::error("[UI] Failed to open splash window: {}", "no display");
        return nullptr;
    }
    auto* splash = new SplashWindow(app, *app.stores().splash);
    splash->setGeometry(*geometry);
    splash->setFixedSize(geometry->size());  // neither movable nor resizable
    app.platform().style_window(*splash, platform::WindowKind::Splash);
    if (app.actions() != nullptr) app.actions()->attach(*splash);
    splash->show();
    app.platform().activate_window(*splash);
    app.windows().splash = splash;
    return splash;
}

// Kept bounds are used as they are, rounded to whole pixels; only the centred default is clamped
// to the display.
QWidget* open_main_window(AppContext& app, std::optional<Bounds> kept) {
    const auto geometry =
        kept ? std::optional<QRect>(to_rect(*kept)) : centred(kMainWidth, kMainHeight);
    if (!geometry) {
        zm_log::error("[UI] Failed to open main window: {}", "no display");
        return nullptr;
    }
    auto* window = new MainWindow(app);
    window->setGeometry(*geometry);
    app.platform().style_window(*window, platform::WindowKind::Main);
    if (app.actions() != nullptr) app.actions()->attach(*window);
    // The splash stays up until the main window has something to show, so no gap appears between
    // them.
    window->on_first_frame([&app] { close_splash(app); });
    app.windows().main = window;
    app.platform().watch_visibility(*window,
                                    [&app, guard = QPointer<QWidget>(window)](bool visible) {
                                        // A late report from a window that was destroyed or is no
                                        // longer the current main one is ignored.
                                        if (guard && app.windows().main == guard)
                                            set_main_window_active(app, visible);
                                    });
    window->show();
    app.platform().activate_window(*window);
    return window;
}

Task<> close_splash_task(AppContext& app) {
    co_await app.sleep(kSplashCloseDelay);
    close_splash(app);
}

// May be reached both from the first frame and from the delayed task. The pointer is cleared
// first, so the second call does nothing; deleteLater leaves the destruction to the event loop.
void close_splash(AppContext& app) {
    QWidget* splash = app.windows().splash;
    app.windows().splash = nullptr;
    if (splash == nullptr) return;
    splash->hide();
    splash->deleteLater();
}

void hide_main_window(AppContext& app) {
    auto& windows = app.windows();
    if (windows.main_hidden) return;
    // Set before anything else so that the inactive report, which may follow from closing the
    // window, does not overwrite Hidden.
    windows.main_hidden = true;
    if (!windows.main) return;
    report_window_state(app, WindowState::Hidden);
    if (windows.smoke_reopen) {
        close_main_keep_bounds(app);
    } else {
        app.platform().hide_app();
    }
}

void close_main_keep_bounds(AppContext& app) {
    auto& windows = app.windows();
    QWidget* main = windows.main;
    // Cleared before hide(), so the visibility callback no longer recognises this window; the
    // inactive state is set explicitly at the end instead.
    windows.main = nullptr;
    if (main == nullptr) return;
    const QRect geometry = main->geometry();
    windows.kept_bounds =
        Bounds{static_cast<float>(geometry.x()), static_cast<float>(geometry.y()),
               static_cast<float>(geometry.width()), static_cast<float>(geometry.height())};
    main->hide();
    main->deleteLater();
    set_main_window_active(app, false);
}

void show_main_window(AppContext& app) {
    auto& windows = app.windows();
    windows.main_hidden = false;
    // Before the main window's first opening only the hidden flag is reset.
    if (!windows.main_opened) return;
    report_window_state(app, WindowState::ShownActive);
    if (!windows.main) {
        // Taken out of the record, so the bounds serve one reopening; without any the window is
        // centred.
        auto kept = std::exchange(windows.kept_bounds, std::nullopt);
        if (open_main_window(app, kept) == nullptr) return;
    }
    activate_main(app);
}

void activate_main(AppContext& app) {
    app.platform().activate_app();
    if (QWidget* main = app.windows().main) app.platform().activate_window(*main);
}

void update_status_visible(AppContext& app, bool visible) {
    if (!app.has_stores() || !app.stores().status) return;
    // Coming back on screen refreshes the server status at once.
    auto& status = *app.stores().status;
    if (status.set_window_visible(visible) && visible) app.detach(status.refresh());
}

void set_main_window_active(AppContext& app, bool visible) {
    // The scope spans all the store changes below.
    auto scope = app.update();
    update_status_visible(app, visible);
    if (app.has_stores() && app.stores().background) {
        app.stores().background->set_window_inactive(!visible);
    }
    if (!app.windows().main_hidden) {
        report_window_state(app, visible ? WindowState::ShownActive : WindowState::ShownInactive);
    }
}

// The first request wins: later ones return at once and their reason is dropped.
void request_quit(AppContext& app, ShutdownReason reason) {
    auto& windows = app.windows();
    if (windows.quit_requested) return;
    windows.quit_requested = true;
    app.detach(quit_task(app, app.has_stores() ? app.stores().backend : nullptr, reason));
}

// The shared pointer is taken by value, so the core stays alive in the coroutine frame during the
// wait. Without a backend the app terminates straight away.
Task<> quit_task(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend,
                 ShutdownReason reason) {
    // A core that does not finish in time does not hold the quit up.
    if (backend) co_await app.wait_within(backend->shutdown(reason), kShutdownGrace);
    app.platform().terminate_app();
}

Task<> quit_after_delay_task(AppContext& app, std::chrono::nanoseconds delay) {
    co_await app.sleep(delay);
    request_quit(app, ShutdownReason::UpdateStarted);
}

void minimize_main_window(AppContext& app) {
    if (QWidget* main = app.windows().main) app.platform().minimise(*main);
}

}  // namespace zm_ui::windows

namespace zm_ui {

// Answers true only once a quit is already under way. A close during a critical error starts the
// quit but still answers false; otherwise the request has no effect.
bool on_splash_close_request(AppContext& app) {
    if (app.windows().quit_requested) return true;
    if (app.has_stores() && app.stores().splash && app.stores().splash->critical_error()) {
        windows::request_quit(app, zm_core::ShutdownReason::AppQuit);
    }
    return false;
}

}  // namespace zm_ui
