#include "zm_ui/run.h"

#include <QApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <charconv>
#include <limits>

#include "actions.h"
#include "app_style.h"
#include "event_pump.h"
#include "side_thread.h"
#include "splash_art.h"
#include "wiring.h"
#include "zm_log/logger.h"
#include "zm_platform/quit_signal.h"
#include "zm_ui/app_context.h"
#include "zm_ui/assets_fonts.h"
#include "zm_ui/platform.h"
#include "zm_ui/splash_window.h"
#include "zm_ui/state/splash.h"
#include "zm_ui/texts.h"
#include "zm_ui/windows.h"

namespace zm_ui {

namespace {

using Kind = zm_core::StartupOutcome::Kind;

// The application identifier (desktop file name on Linux, bundle id on macOS).
constexpr const char* kApplicationId = "zelmora-launcher";

void on_ready(AppContext& app) {
    auto& windows = app.windows();
    if (windows.main_opened) return;
    windows.main_opened = true;
    if (windows::open_main_window(app, std::nullopt) == nullptr) {
        windows::request_quit(app, zm_core::ShutdownReason::AppQuit);
        return;
    }
    app.detach(windows::close_splash_task(app));
    start_main_screen(app);
}

}  // namespace

std::optional<std::chrono::milliseconds> parse_splash_hold(std::string_view name) {
    constexpr std::string_view kPrefix = "splash@";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    std::string_view rest = name.substr(kPrefix.size());
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint64_t ms = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ms);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    // Beyond what milliseconds hold, the splash is held for good.
    using Rep = std::chrono::milliseconds::rep;
    const auto capped =
        std::min<std::uint64_t>(ms, static_cast<std::uint64_t>(std::numeric_limits<Rep>::max()));
    return std::chrono::milliseconds(static_cast<Rep>(capped));
}

void apply_smoke_state(AppContext& app, std::string name) {
    if (name == "reopen") app.windows().smoke_reopen = true;
    if (auto hold = parse_splash_hold(name)) app.set_splash_hold(*hold);
    app.set_smoke_state(std::move(name));
}

void start(AppContext& app, RunEnvironment env, splash::SplashArtLoader* splash_art) {
    app.set_reduce_motion(env.reduce_motion.value_or(app.platform().reduce_motion()));
    app.set_copyright_notice(std::move(env.copyright_notice));
    app.set_support_contacts(std::move(env.support_contacts));
    app.set_community_links(std::move(env.community_links));

    assets::register_fonts();

    QGuiApplication::setApplicationName(QString::fromUtf8(texts::kApplicationName));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(texts::kApplicationName));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(kApplicationId));

    install_app_style();
    install_actions(app);

    // Off the interface thread: the splash never waits for the audio system.
    app.open_sounds();

    create_stores(app, env.backend);

    if (env.smoke_state) apply_smoke_state(app, std::move(*env.smoke_state));

    event_pump(app, env.backend->subscribe_events());

    if (!env.show_requests.is_closed()) show_request_listener(app, std::move(env.show_requests));

    // Shown first, so that the window is mapped while the loader finishes;
    // its first frame is drawn later, from the event loop, with the art.
    SplashWindow* splash_window = windows::open_splash_window(app);
    if (splash_window != nullptr && splash_art != nullptr)
        splash_window->use_art(splash_art->take());

    app.detach(startup_task(app, env.backend));

    app.platform().activate_app();
}

Task<> startup_task(AppContext& app, std::shared_ptr<zm_core::LauncherBackend> backend) {
    const zm_core::StartupOutcome outcome = co_await app.wait(backend->run_startup());
    auto scope = app.update();
    switch (outcome.kind) {
        case Kind::Online:
        case Kind::Offline:
            on_ready(app);
            break;
        case Kind::UpdateStarted:
            app.detach(windows::quit_after_delay_task(app, outcome.quit_after));
            break;
        case Kind::Failed:
            // No automatic quit: the splash keeps the error until the user quits.
            zm_log::error("[App] Fatal startup error: {}", outcome.message);
            state::splash::set_critical_error(*app.stores().splash);
            break;
    }
}

void run(RunEnvironment env) {
    int argc = 1;
    char program[] = "zelmora-launcher";
    char* argv[] = {program, nullptr};
    // The system's font configuration is read beside the application object's
    // making; Qt would otherwise read it on this thread when the first font is
    // added, before the splash can show.
    zm_platform::JoiningThread font_system =
        run_on_side_thread("zm-font-setup", platform::prepare_font_system);
    QApplication application(argc, argv);
    // Only a quit request ends the launcher, never a closed window.
    QApplication::setQuitOnLastWindowClosed(false);
    // The splash pictures decode while the interface sets up.
    splash::SplashArtLoader splash_art;

    auto platform = platform::make_system_platform();
    {
        AppContext app(*platform, draw::system_time());
        // Before the fonts are added, so that Qt never reads the configuration
        // a second time beside the side thread.
        if (font_system.joinable()) font_system.join();
        start(app, std::move(env), &splash_art);

        // SIGTERM and SIGINT quit in order, like the quit command.
        std::unique_ptr<QSocketNotifier> quit_signal;
        if (zm_platform::quit_signal::fd() >= 0) {
            quit_signal = std::make_unique<QSocketNotifier>(zm_platform::quit_signal::fd(),
                                                            QSocketNotifier::Read);
            QObject::connect(quit_signal.get(), &QSocketNotifier::activated, [&app, &quit_signal] {
                quit_signal->setEnabled(false);
                windows::request_quit(app, zm_core::ShutdownReason::AppQuit);
            });
        }
        QApplication::exec();
    }
}

}  // namespace zm_ui
