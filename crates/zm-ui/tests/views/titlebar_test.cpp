/*
 * Checks the window buttons and the version corner by their bounds on a canvas of 1000 by 700, and
 * the effects of clicks by the platform's call log, the quit flag and the sound count. Mouse
 * presses and releases are sent separately where a click has to be broken off.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "../draw/draw_support.h"
#include "views_support.h"
#include "zm_ui/state/info.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;
using draw::testing::pixel_at;

class ViewsTitlebar : public ViewsTest {};

TEST_F(ViewsTitlebar, ButtonsSitAtTheRightEndAndCloseTurnsRedOnHover) {
    const auto close = canvas().bounds_of("close-btn");
    const auto minimise = canvas().bounds_of("minimize-btn");
    ASSERT_TRUE(close && minimise);
    // The close button ends at 956 + 40 = 996, four pixels short of the window's edge, and the
    // minimise button ends at 956, exactly where it begins.
    EXPECT_EQ(*close, QRectF(956, 0, 40, 28));
    EXPECT_EQ(*minimise, QRectF(916, 0, 40, 28));
    hover("close-btn");
    advance(200ms);
    // Taken near the plate's corner, away from the cross in the middle, so the colour is that of
    // the plate.
    const QColor plate = pixel_at(canvas().render_image(canvas().devicePixelRatioF()), {958, 2});
    EXPECT_GT(plate.red(), 200);
    EXPECT_LT(plate.green(), 90);
    save_screenshot(
        canvas().render_image(canvas().devicePixelRatioF()),
        "titlebar-close-hover@" + std::to_string(int(canvas().devicePixelRatioF())) + "x");
}

TEST_F(ViewsTitlebar, APressReleasedElsewhereDoesNotQuitAndClicksAct) {
    const QPoint centre = fixture_.centre_of("close-btn");
    QTest::mousePress(&canvas(), Qt::LeftButton, {}, centre);
    settle();
    hover(QPoint(500, 400));
    QTest::mouseRelease(&canvas(), Qt::LeftButton, {}, QPoint(500, 400));
    settle();
    EXPECT_FALSE(app().windows().quit_requested);

    click("minimize-btn");
    EXPECT_EQ(platform_.calls.back().rfind("minimise", 0), 0u);
    click("close-btn");
    EXPECT_TRUE(app().windows().quit_requested);
    // One sound each for the two full clicks; the press that was let go elsewhere made none.
    EXPECT_EQ(sounds_played(), 2u);
}

TEST_F(ViewsTitlebar, TheVersionCornerFollowsTheAppInfo) {
    auto& info = *app().stores().app_info;
    // Turns the corner's height into a line count at 13 pixels a line: 26 gives 2, and a corner
    // that is not shown gives 0.
    auto lines = [&] {
        const auto b = canvas().bounds_of("version-corner");
        return b ? static_cast<int>(b->height() / 13.0) : 0;
    };
    EXPECT_EQ(lines(), 2);
    const auto corner = canvas().bounds_of("version-corner");
    EXPECT_DOUBLE_EQ(corner->right(), 1000.0 - 16.0);
    EXPECT_DOUBLE_EQ(corner->bottom(), 700.0 - 16.0);
    // Without a game version its line goes, and the remaining one still shows.
    info.apply_game_version(std::nullopt);
    settle();
    EXPECT_EQ(lines(), 1);
}

}  // namespace
}  // namespace zm_ui::views::testing
