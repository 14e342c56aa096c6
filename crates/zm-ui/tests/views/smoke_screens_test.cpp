// The smoke states whose views exist, started the way a smoke run starts them,
// saved at both scales for people to look at.
#include <fmt/format.h>

#include <string_view>

#include "views_support.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/assets_fonts.h"
#include "zm_ui/main_window.h"
#include "zm_ui/run.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kRunStartup = 0;
constexpr int kGetSettings = 6;
constexpr int kSystemMemory = 8;
constexpr int kChangelogToShow = 20;
constexpr int kFetchNews = 24;
constexpr int kServerStatus = 27;
constexpr int kTakeLastCrash = 28;
constexpr int kCurrentAccount = 35;

void settle_all(AppContext& app) {
    for (int round = 0; round < 4; ++round) {
        app.markdown_converter().wait_for_idle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(ViewsSmokeScreens, TheSmokeStatesWithViewsAtBothScales) {
    assets::register_fonts();
    for (const char* state :
         {"main-v03", "main-v03-empty", "main-v04", "main-v04-tip", "main-ms-login",
          "main-v13-addons", "addons", "addons-loading", "support", "toast-telegram", "settings",
          "confirm-change", "confirm-reset", "uninstall", "uninstall-busy"}) {
        SCOPED_TRACE(state);
        zm_ui::testing::FakePlatform platform;
        draw::VirtualTime time;
        auto backend = std::make_shared<zm_test::FakeBackend>();
        zm_core::ReconnectStatus reconnect;
        // The banner states are offline runs: the core polls for a reconnect.
        reconnect.active = std::string_view(state).starts_with("main-v04");
        reconnect.seconds_left = 17;
        reconnect.interval_secs = 30;
        backend->set_reconnect_status(reconnect);
        AppContext app(platform, time);
        RunEnvironment env;
        env.backend = backend;
        env.smoke_state = state;
        env.copyright_notice = "© 2026 Zelmora";
        env.reduce_motion = true;
        start(app, std::move(env));
        settle_all(app);
        backend->complete(kRunStartup, zm_core::StartupOutcome{});
        settle_all(app);
        backend->complete(kCurrentAccount, std::optional<zm_core::CurrentAccount>());
        backend->complete(kGetSettings, zm_core::Settings{});
        settle_all(app);
        backend->complete(kSystemMemory, std::uint64_t{16384});
        backend->complete(kFetchNews, std::vector<zm_core::NewsItem>{});
        settle_all(app);
        zm_core::ServerStatus online;
        online.online = true;
        online.players_online = 12;
        online.players_max = 100;
        backend->complete(kServerStatus, online);
        settle_all(app);
        backend->complete(kTakeLastCrash, std::optional<std::string>());
        settle_all(app);
        backend->complete(kChangelogToShow, std::optional<zm_core::ChangelogResponse>());
        settle_all(app);
        // Tweens and the splash's fade run to their ends.
        time.advance(2s);
        settle_all(app);
        auto* window = dynamic_cast<MainWindow*>(app.windows().main.data());
        ASSERT_NE(window, nullptr);
        window->resize(1000, 700);
        settle_all(app);
        // Grabbed with its child widgets (the nickname field), at the scale the
        // run was started with (QT_SCALE_FACTOR).
        const QImage image = window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        const int scale = qRound(image.devicePixelRatio());
        save_screenshot(image, fmt::format("smoke-{}-x{}", state, scale));
    }
}

}  // namespace
}  // namespace zm_ui::views::testing
