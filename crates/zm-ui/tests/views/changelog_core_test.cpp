// The changelog of the running version as a player meets it: the demo's
// changelog on the fixture server, fetched by the real core, converted on the
// converter's thread and drawn by the rich-text element in the changelog look.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "../draw/draw_support.h"
#include "../shell/core_config.h"
#include "../shell/spin.h"
#include "views/markdown/markdown.h"
#include "zm_build/build_config.h"
#include "zm_core/core_service.h"
#include "zm_logic/markdown.h"
#include "zm_test/demo/feeds.h"
#include "zm_test/fixture_server.h"
#include "zm_test/temp_dir.h"
#include "zm_ui/main_thread.h"
#include "zm_ui/markdown_converter.h"

namespace zm_ui::views::markdown {
namespace {

using namespace std::chrono_literals;
using draw::testing::CanvasFixture;
using draw::testing::FnView;
using zm_ui::testing::spin_until;

// A core of the development build whose hosts all lead to `server`.
std::expected<zm_core::CoreService, std::string> core_against(
    const zm_test::TempDir& home, const zm_test::FixtureServer& server) {
    auto config = zm_ui::testing::dev_core_config(home.path());
    config.connect_to = {server.connect_to()};
    return zm_core::CoreService::start(std::move(config));
}

TEST(ViewsChangelogFromTheCore, TheDemoChangelogIsFetchedConvertedAndDrawn) {
    zm_test::FixtureServer server;
    zm_test::demo::serve_feeds(server);
    zm_test::TempDir home;
    auto core = core_against(home, server);
    ASSERT_TRUE(core) << core.error();

    MainThread main_thread;
    std::optional<std::optional<zm_core::ChangelogResponse>> fetched;
    core->backend()->current_changelog().then(
        main_thread.poster(),
        [&](std::optional<zm_core::ChangelogResponse> answer) { fetched = std::move(answer); });
    ASSERT_TRUE(spin_until([&] { return fetched.has_value(); }));
    ASSERT_TRUE(fetched->has_value()) << "no changelog for the running version";
    const zm_core::ChangelogResponse& changelog = **fetched;
    EXPECT_EQ(changelog.version, zm_build::kLauncherVersion);
    EXPECT_EQ(changelog.title, "Лаунчер 2.0");

    std::optional<MdBlocks> converted;
    {
        MarkdownConverter converter(main_thread.poster());
        converter.convert("changelog", changelog.content, {},
                          [&](MdBlocks blocks) { converted = std::move(blocks); });
        ASSERT_TRUE(spin_until([&] { return converted.has_value(); }));
    }
    EXPECT_EQ(*converted, zm_logic::markdown::render_markdown(changelog.content));
    // Two headings, each followed by its list.
    ASSERT_EQ(converted->size(), 4u);

    CanvasFixture f(QSize(520, 300));
    FnView view([&](draw::Canvas& window) {
        MarkdownText text;
        text.blocks = *converted;
        text.id = "changelog-markdown";
        text.preset = static_cast<std::uint8_t>(MdPreset::Changelog);
        draw::Element box = draw::div();
        box.absolute()
            .left(draw::px(20))
            .top(draw::px(20))
            .w(draw::px(480))
            .child(std::move(text).into_element(window));
        return draw::div().size_full().bg(draw::Rgb::hex(0x0a0a0a).hsla()).child(std::move(box));
    });
    f.canvas->set_layers({&view});
    f.settle();

    const auto root = f.canvas->bounds_of("changelog-markdown");
    ASSERT_TRUE(root);
    // Two headings and four list lines of 14 px text at 1.65 line height,
    // with the gaps between: the whole text, not a first line, and the
    // fixture's window holds it all.
    EXPECT_GT(root->height(), 4 * 14.0 * 1.65 + 2 * 20.0);
    EXPECT_LT(root->bottom(), 300.0);

    const QImage shot = f.canvas->render_image(1.0);
    draw::testing::save_artifact(shot, "demo-changelog-x1.png");
    draw::testing::save_artifact(f.canvas->render_image(2.0), "demo-changelog-x2.png");
    // Ink in the leading heading's line and in the last item's.
    const auto inked_row = [&](double y) {
        for (double x = root->left(); x < root->left() + 200; x += 1.0) {
            const QColor c = draw::testing::pixel_at(shot, {x, y});
            if (c.red() + c.green() + c.blue() > 3 * 0x40) return true;
        }
        return false;
    };
    EXPECT_TRUE(inked_row(root->top() + 12)) << "the heading left no ink";
    EXPECT_TRUE(inked_row(root->bottom() - 12)) << "the last item left no ink";

    f.canvas->set_layers({});
    core->stop();
}

}  // namespace
}  // namespace zm_ui::views::markdown
