// The main window as a player meets it on a real core against the demo's
// feeds on the fixture server: the header, the news with their covers fetched
// through the core, and the what's-new dialog opened by the show-once rule.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "../shell/core_config.h"
#include "../shell/fake_platform.h"
#include "../shell/spin.h"
#include "views/news.h"
#include "views_support.h"
#include "wiring.h"
#include "zm_core/core_service.h"
#include "zm_paths/atomic_write.h"
#include "zm_test/demo/feeds.h"
#include "zm_test/fixture_server.h"
#include "zm_test/temp_dir.h"
#include "zm_ui/app_context.h"
#include "zm_ui/assets_fonts.h"
#include "zm_ui/main_window.h"
#include "zm_ui/state/images.h"
#include "zm_ui/state/news.h"

namespace zm_ui::views::testing {
namespace {

using zm_ui::testing::spin_until;

TEST(ViewsMainWindowOnTheCore, NewsCoversHeaderAndWhatsNewFromTheDemoFeeds) {
    assets::register_fonts();
    zm_test::FixtureServer server;
    zm_test::demo::serve_feeds(server);
    zm_test::TempDir home;
    auto config = zm_ui::testing::dev_core_config(home.path());
    const auto launcher_dir = config.dirs.launcher_dir;
    std::filesystem::create_directories(launcher_dir);
    // The player comes from an older version: the running one's notes are due.
    ASSERT_TRUE(zm_paths::write_atomic(launcher_dir / "changelog-state.json",
                                       R"({"lastVersion":"1.9.0","shown":[]})"));
    config.connect_to = {server.connect_to()};
    auto core = zm_core::CoreService::start(std::move(config));
    ASSERT_TRUE(core) << core.error();

    zm_ui::testing::FakePlatform platform;
    draw::VirtualTime time;
    {
        AppContext app(platform, time);
        app.set_reduce_motion(true);
        create_stores(app, core->backend());
        MainWindow window(app);
        window.resize(1000, 700);
        window.show();
        auto wiring = wire_main_screen(app);
        ASSERT_TRUE(spin_until([&] { return wiring.done(); }));
        auto& news = *app.stores().news;
        ASSERT_EQ(news.feed_state(), state::news::NewsFeedState::Loaded);
        EXPECT_TRUE(app.stores().overlay->is_open(state::overlay::ModalKind::Changelog));
        // The covers arrive through the core's picture fetch and the decoders.
        auto& panel =
            static_cast<news::NewsPanel&>(window.root_view()->child(main_root::Child::News));
        const auto covers = [&] {
            std::size_t with = 0;
            for (const auto& post : news.posts()) with += post.cover ? 1 : 0;
            return with;
        }();
        ASSERT_GT(covers, 0u);
        EXPECT_TRUE(spin_until([&] {
            app.stores().images->wait_for_decodes();
            return panel.covers_kept() == covers;
        }));
        draw::Canvas& canvas = *window.root();
        EXPECT_TRUE(canvas.bounds_of("brand-logo").has_value());
        EXPECT_TRUE(canvas.bounds_of("news-bg-0").has_value());
        const QImage with_dialog = window.grab().toImage();
        const int scale = qRound(with_dialog.devicePixelRatio());
        save_screenshot(with_dialog, "core-main-whats-new-x" + std::to_string(scale));
        app.stores().overlay->close(state::overlay::ModalKind::Changelog);
        ASSERT_TRUE(spin_until([&] { return !canvas.bounds_of("changelog-card"); }));
        save_screenshot(window.grab().toImage(), "core-main-x" + std::to_string(scale));
        window.close();
        app.markdown_converter().wait_for_idle();
    }
    core->stop();
}

}  // namespace
}  // namespace zm_ui::views::testing
