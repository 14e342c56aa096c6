// The smoke states whose views exist, started the way a smoke run starts them,
// saved at both scales for people to look at.
#include <fmt/format.h>

#include <QApplication>
#include <QWheelEvent>
#include <set>
#include <string_view>

#include "../images/image_bytes.h"
#include "../shell/backend_slots.h"
#include "views_support.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/assets_fonts.h"
#include "zm_ui/main_window.h"
#include "zm_ui/run.h"
#include "zm_ui/state/images.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;

// Runs the whole interface on a fake backend and a virtual clock, plays the core by answering its
// requests under these slot numbers, and saves a grab of the main window per case. One test walks
// a list of plain states, one fills a long add-ons list, and one varies the news feed and the
// changelog data. Answers are given in startup order with a settle between stages, so that work
// queued by one answer has run before the next is given. The assertions check little beyond the
// window and its picture existing, so a wrong look does not fail here.
constexpr int kRunStartup = 0;
constexpr int kGetSettings = 6;
constexpr int kSystemMemory = 8;
constexpr int kChangelogToShow = 20;
constexpr int kCurrentChangelog = 21;
using zm_ui::testing::kFetchImage;
using zm_ui::testing::kListChangelogs;
constexpr int kFetchNews = 24;
constexpr int kServerStatus = 27;
constexpr int kTakeLastCrash = 28;
using zm_ui::testing::kListAddons;
constexpr int kCurrentAccount = 35;

// One round waits for markdown work, delivers what is queued, then runs deferred deletions, which
// processEvents leaves alone when no event loop is running. Handling an event may start another
// conversion or post more events, hence several rounds; the fixed count of four also keeps an
// event that reposts itself from hanging the test.
void settle_all(AppContext& app) {
    for (int round = 0; round < 4; ++round) {
        app.markdown_converter().wait_for_idle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Answers what a started run asks of the core, up to the main screen at rest.
void answer_startup(AppContext& app, zm_test::FakeBackend& backend, draw::VirtualTime& time) {
    // Settled before the first answer, so that requests start() left in the event queue have
    // reached the backend.
    settle_all(app);
    backend.complete(kRunStartup, zm_core::StartupOutcome{});
    settle_all(app);
    // An empty optional means no current account, so these runs are signed out.
    backend.complete(kCurrentAccount, std::optional<zm_core::CurrentAccount>());
    backend.complete(kGetSettings, zm_core::Settings{});
    settle_all(app);
    backend.complete(kSystemMemory, std::uint64_t{16384});
    backend.complete(kFetchNews, std::vector<zm_core::NewsItem>{});
    settle_all(app);
    zm_core::ServerStatus online;
    online.online = true;
    online.players_online = 12;
    online.players_max = 100;
    backend.complete(kServerStatus, online);
    settle_all(app);
    // No crash text and, below, no changelog to show: either could put something over the state
    // being pictured.
    backend.complete(kTakeLastCrash, std::optional<std::string>());
    settle_all(app);
    backend.complete(kChangelogToShow, std::optional<zm_core::ChangelogResponse>());
    settle_all(app);
    // Tweens and the splash's fade run to their ends.
    time.advance(2s);
    // The jump of the clock may queue events of its own, so the window is settled once more before
    // a caller grabs it.
    settle_all(app);
}

TEST(ViewsSmokeScreens, TheSmokeStatesWithViewsAtBothScales) {
    // Registered before a window exists, so that text is measured and drawn with the application's
    // fonts from the start.
    assets::register_fonts();
    for (const char* state :
         {"main-v03", "main-v03-empty", "main-v04", "main-v04-tip", "main-ms-login",
          "main-v13-addons", "addons", "addons-loading", "support", "toast-telegram", "settings",
          "confirm-change", "confirm-reset", "uninstall", "uninstall-busy"}) {
        SCOPED_TRACE(state);
        // The platform and the clock are declared before the app that is built on them, so they
        // are destroyed after it. All of this is made anew for each state, and nothing carries
        // over from one picture to the next.
        zm_ui::testing::FakePlatform platform;
        draw::VirtualTime time;
        // Shared: the environment takes one reference into the app, and the test keeps its own to
        // answer requests after env has been moved away.
        auto backend = std::make_shared<zm_test::FakeBackend>();
        zm_core::ReconnectStatus reconnect;
        // The banner states are offline runs: the core polls for a reconnect.
        reconnect.active = std::string_view(state).starts_with("main-v04");
        // Set for all the states, but active is true just for "main-v04" and "main-v04-tip". Fixed
        // numbers keep the countdown the same from run to run.
        reconnect.seconds_left = 17;
        reconnect.interval_secs = 30;
        // Given before start(), so the run finds the offline status on its first look.
        backend->set_reconnect_status(reconnect);
        AppContext app(platform, time);
        RunEnvironment env;
        env.backend = backend;
        env.smoke_state = state;
        env.copyright_notice = "© 2026 Zelmora";
        env.reduce_motion = true;
        start(app, std::move(env));
        answer_startup(app, *backend, time);
        // The cast gives null both when there is no main window and when it is of another type.
        // The assertion then ends the whole test, so the states after this one are not pictured.
        auto* window = dynamic_cast<MainWindow*>(app.windows().main.data());
        ASSERT_NE(window, nullptr);
        // The size is in logical pixels: at a ratio of 2 the grab is 2000 by 1400. The settle
        // after it lets the layout follow the new size.
        window->resize(1000, 700);
        settle_all(app);
        // Grabbed with its child widgets (the nickname field), at the scale the
        // run was started with (QT_SCALE_FACTOR).
        const QImage image = window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The ratio goes into the file name, as in "smoke-support-x2", so runs at the two scales
        // do not overwrite each other's pictures.
        const int scale = qRound(image.devicePixelRatio());
        save_screenshot(image, fmt::format("smoke-{}-x{}", state, scale));
    }
}

// The add-ons dialog holding more cards than it shows: at the top with its bar,
// then scrolled by the wheel.
TEST(ViewsSmokeScreens, TheAddonsStateWithALongListAtBothScales) {
    assets::register_fonts();
    zm_ui::testing::FakePlatform platform;
    draw::VirtualTime time;
    auto backend = std::make_shared<zm_test::FakeBackend>();
    AppContext app(platform, time);
    RunEnvironment env;
    env.backend = backend;
    env.smoke_state = "addons";
    env.copyright_notice = "© 2026 Zelmora";
    env.reduce_motion = true;
    start(app, std::move(env));
    answer_startup(app, *backend, time);
    std::vector<zm_core::AddonListItem> list;
    // Fourteen cards are more than the dialog shows at this window size, which the scrollbar check
    // below confirms.
    for (int i = 0; i < 14; ++i) {
        zm_core::AddonListItem item;
        item.slug = fmt::format("addon-{}", i);
        item.name = fmt::format("Дополнение {}", i + 1);
        item.author = "Zelmora";
        item.description = "Небольшое дополнение к игре, которое можно поставить и убрать.";
        item.tags = {"утилиты", "клиент"};
        // Items 0, 3, 6, 9 and 12 count as installed, so both kinds of card appear near the top
        // and again further down.
        item.installed = i % 3 == 0;
        list.push_back(std::move(item));
    }
    // The dialog must have asked for its list exactly once; a second request would stay pending
    // after the single answer below.
    ASSERT_EQ(backend->pending(kListAddons), 1u);
    backend->complete(kListAddons, std::move(list));
    settle_all(app);
    auto* window = dynamic_cast<MainWindow*>(app.windows().main.data());
    ASSERT_NE(window, nullptr);
    window->resize(1000, 700);
    settle_all(app);
    auto* canvas = window->root();
    // An element has bounds when it is laid out, so this proves that the list overflows. Without
    // it the scrolled picture could quietly equal the first one.
    ASSERT_TRUE(canvas->bounds_of("addons-scrollbar"));
    const QImage top = window->grab().toImage();
    const int scale = qRound(top.devicePixelRatio());
    save_screenshot(top, fmt::format("smoke-addons-long-x{}", scale));
    const QPointF at = canvas->bounds_of("addons-list")->center();
    // Negative y scrolls towards the end of the list. The event carries both a pixel delta and an
    // angle delta; 900 eighths of a degree are seven and a half usual wheel notches of 120.
    QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(0, -300), QPoint(0, -900), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent straight to the canvas and handled before the call returns, so the real pointer
    // position plays no part.
    QApplication::sendEvent(canvas, &wheel);
    settle_all(app);
    save_screenshot(window->grab().toImage(), fmt::format("smoke-addons-long-scrolled-x{}", scale));
}

// The feed of the news states: eight posts with covers, the first with a second
// picture that cannot be fetched.
std::vector<zm_core::NewsItem> smoke_feed() {
    // Titles and texts carry markup on purpose (heading marks, bold, a link, a spoiler), so the
    // pictures show how the feed renders it. Post 0 is version 1.0 with season 1, and post 7 is
    // version 1.7 with season 8.
    std::vector<zm_core::NewsItem> items;
    for (int i = 0; i < 8; ++i) {
        zm_core::NewsItem item;
        item.id = std::to_string(i);
        item.title = fmt::format("## Обновление **1.{}**", i);
        item.date = fmt::format("{} марта 2025 г.", 5 + i);
        item.content = fmt::format(
            "Новый сезон **{}** уже на сервере: [подробности](https://zelmora.test/news/{}), "
            "новые предметы, ||секрет|| и исправления ошибок, о которых вы писали в "
            "поддержку. Заходите и проверяйте!",
            i + 1, i);
        item.images = {fmt::format("https://img.test/cover-{}.png", i)};
        // Post 0 alone gets a second picture, so it has indexes 0 and 1 for the two viewer states.
        // The word "broken" in the address is what answer_pictures looks for.
        if (i == 0) item.images.push_back("https://img.test/broken-1.png");
        items.push_back(std::move(item));
    }
    return items;
}

// Answers the pending picture fetches: a picture, or nothing for a "broken" one.
void answer_pictures(AppContext& app, zm_test::FakeBackend& backend) {
    // Pictures may be asked for in waves, as an answer can lead to a new layout and new fetches.
    // Four rounds cover this, and a round with nothing pending just runs the events.
    for (int round = 0; round < 4; ++round) {
        // A copy of the call log, so fetches made while answering do not disturb the loop; the
        // next round picks them up.
        const auto calls = backend.calls_of(kFetchImage);
        const std::size_t pending = backend.pending(kFetchImage);
        // The unanswered calls are the tail of the log: with 5 calls made and 2 pending, the loop
        // takes indexes 3 and 4. This relies on fetches being answered oldest first, so that each
        // picture goes to the address it was made for.
        for (std::size_t i = calls.size() - pending; i < calls.size(); ++i) {
            const std::string& url = calls[i].args.at(0);
            zm_core::FetchedImage image;
            // For a "broken" address the image keeps its default value, without bytes, and that
            // stands for a failed fetch.
            if (url.find("broken") == std::string::npos) {
                // The colour comes from the address, so covers tend to differ while one address
                // keeps its colour within a run. The remainder is taken before the cast, which
                // keeps it in 0 to 359; the later bands wrap round, for example 300 + 80 gives 20.
                const int hue = static_cast<int>(std::hash<std::string>{}(url) % 360);
                image.bytes = std::make_shared<const std::string>(
                    zm_ui::images::testing::png_bytes(zm_ui::images::testing::bands(
                        480, 270,
                        {{160, QColor::fromHsv(hue, 160, 150)},
                         {320, QColor::fromHsv((hue + 40) % 360, 140, 110)},
                         {480, QColor::fromHsv((hue + 80) % 360, 120, 70)}})));
                image.format = zm_core::ImageFormat::Png;
            }
            backend.complete(kFetchImage, std::move(image));
        }
        // The first pass lets the store receive the bytes and begin decoding, the wait lets the
        // decoding finish, and the second pass delivers the results to the views.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        app.stores().images->wait_for_decodes();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// One row of the table. The name labels the trace and the file, apart from the state, so that one
// state can be pictured with different data, as "changelog-versions" is.
struct NewsSmoke {
    const char* name;
    const char* state;  // none: the main screen as it opens
    // Held leaves the news request unanswered, which keeps the feed in its loading look; Empty
    // answers it with no posts.
    enum class Feed { Posts, Empty, Held } feed = Feed::Posts;
    bool empty_versions = false;
};

TEST(ViewsSmokeScreens, TheNewsHeaderAndDialogStatesAtBothScales) {
    assets::register_fonts();
    const NewsSmoke runs[] = {
        {"main", nullptr},
        {"news-empty", nullptr, NewsSmoke::Feed::Empty},
        {"news-held", nullptr, NewsSmoke::Feed::Held},
        {"news-expand-0", "news-expand-0"},
        {"news-viewer-0-0", "news-viewer-0-0"},
        {"news-viewer-0-1", "news-viewer-0-1"},
        {"changelog", "changelog"},
        {"changelog-versions", "changelog-versions"},
        {"changelog-versions-empty", "changelog-versions", NewsSmoke::Feed::Posts, true},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        zm_ui::testing::FakePlatform platform;
        draw::VirtualTime time;
        auto backend = std::make_shared<zm_test::FakeBackend>();
        AppContext app(platform, time);
        RunEnvironment env;
        env.backend = backend;
        // A null state leaves smoke_state at its default, and the run opens the ordinary main
        // screen.
        if (run.state) env.smoke_state = run.state;
        env.copyright_notice = "© 2026 Zelmora";
        env.reduce_motion = true;
        start(app, std::move(env));
        settle_all(app);
        // The same order of answers as in answer_startup, written out because the news answer
        // varies and a held run stops partway.
        backend->complete(kRunStartup, zm_core::StartupOutcome{});
        settle_all(app);
        backend->complete(kCurrentAccount, std::optional<zm_core::CurrentAccount>());
        backend->complete(kGetSettings, zm_core::Settings{});
        settle_all(app);
        backend->complete(kSystemMemory, std::uint64_t{16384});
        // A held run gets no answers past this point: the server status, crash and changelog
        // answers are skipped together with the news.
        if (run.feed != NewsSmoke::Feed::Held) {
            backend->complete(kFetchNews, run.feed == NewsSmoke::Feed::Empty
                                              ? std::vector<zm_core::NewsItem>{}
                                              : smoke_feed());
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
        }
        answer_pictures(app, *backend);
        settle_all(app);
        // Not all the runs ask for the changelog, so it is answered just when a request is
        // waiting. The same goes for the version list below.
        if (backend->pending(kCurrentChangelog) > 0) {
            zm_core::ChangelogResponse record;
            record.version = "2.0.0";
            record.title = "Лаунчер 2.0";
            record.subtitle = "Большое обновление";
            record.date = "2025-03-07";
            record.content =
                "## Главное\n- Новый вид главного окна и [дополнения](modal:addons)\n"
                "- Быстрая проверка **файлов** игры\n- Папка [модов](modal:mods) и "
                "[настройки](modal:settings)\n\n### Исправления\n";
            // Twenty more lines make the record long, with the links after them at its far end.
            for (int i = 0; i < 20; ++i) {
                record.content += fmt::format("- Исправлена ошибка номер {} при запуске\n", i + 1);
            }
            record.content +=
                "\nВопросы — в [поддержку](modal:support) или на "
                "[сайт](https://zelmora.test).\n";
            backend->complete(kCurrentChangelog,
                              std::optional<zm_core::ChangelogResponse>(std::move(record)));
            settle_all(app);
        }
        if (backend->pending(kListChangelogs) > 0) {
            std::vector<zm_core::ChangelogSummaryDto> list;
            if (!run.empty_versions) {
                for (int i = 0; i < 9; ++i) {
                    zm_core::ChangelogSummaryDto v;
                    v.version = fmt::format("1.{}.0", 9 - i);
                    // Versions run from 1.9.0 down to 1.1.0, and three of them lack one field
                    // each: 1.7.0 the title, 1.6.0 the subtitle and 1.5.0 the date. The list must
                    // lay out such rows too.
                    v.title = i == 2 ? "" : fmt::format("Обновление 1.{}", 9 - i);
                    v.subtitle = i == 3 ? "" : "Исправления и новинки";
                    // With i from 0 to 8 the month is 1 to 9 and the day 10 to 18, so the fixed
                    // zero and one in the format give two digits each.
                    v.date = i == 4 ? "" : fmt::format("2025-0{}-1{}", 1 + i % 9, i);
                    list.push_back(v);
                }
            }
            backend->complete(kListChangelogs, list);
            settle_all(app);
        }
        // Called again because the dialogs answered above may have asked for pictures, and once
        // more after the clock has moved, for fetches that start late.
        answer_pictures(app, *backend);
        time.advance(2s);
        settle_all(app);
        answer_pictures(app, *backend);
        settle_all(app);
        auto* window = dynamic_cast<MainWindow*>(app.windows().main.data());
        ASSERT_NE(window, nullptr);
        window->resize(1000, 700);
        settle_all(app);
        const QImage image = window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        const int scale = qRound(image.devicePixelRatio());
        save_screenshot(image, fmt::format("smoke-{}-x{}", run.name, scale));
    }
}

}  // namespace
}  // namespace zm_ui::views::testing
