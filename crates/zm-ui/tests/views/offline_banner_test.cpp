/*
 * Drives the offline banner by writing reconnect states into the offline store, settling the
 * canvas and advancing its clock, then reads back element bounds, the ring's value and whether the
 * banner still asks for ticks. The tests share one path: go offline, let time pass, hover or pin
 * the details, and check what is laid out. The ring's painting is checked apart from the view, by
 * drawing it straight into an image and reading pixels.
 */
#include "views/offline_banner.h"

#include <gtest/gtest.h>

#include "../draw/draw_support.h"
#include "views_support.h"
#include "zm_ui/state/offline.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;
using draw::testing::pixel_at;
using offline_banner::OfflineBannerView;

class ViewsOfflineBanner : public ViewsTest {
  protected:
    state::offline::OfflineStore& offline() { return *app().stores().offline; }
    OfflineBannerView& banner() {
        return static_cast<OfflineBannerView&>(root().child(Child::OfflineBanner));
    }
    // The ring shows seconds over interval, so 30 of 30 starts full and 7 of 30 nearly a quarter
    // full. The wait is passed a second time as a duration, and both must agree. Settling lets the
    // bounds read afterwards reflect the new state.
    void go_offline(std::uint32_t seconds, std::uint32_t interval) {
        offline().apply_reconnect_status({true, seconds, interval, std::chrono::seconds(seconds)});
        settle();
    }
    void shot(std::string_view name) {
        save_screenshot(canvas().render_image(canvas().devicePixelRatioF()),
                        std::string(name) + "@" +
                            std::to_string(static_cast<int>(canvas().devicePixelRatioF())) + "x");
    }
};

TEST_F(ViewsOfflineBanner, TheRingCountsDownAndTheCardFollowsTheHover) {
    EXPECT_FALSE(canvas().bounds_of("offline-banner").has_value());
    go_offline(30, 30);
    const auto pill = canvas().bounds_of("offline-banner");
    ASSERT_TRUE(pill.has_value());
    EXPECT_DOUBLE_EQ(pill->top(), 1.0);
    EXPECT_DOUBLE_EQ(pill->height(), 26.0);
    EXPECT_NEAR(pill->center().x(), 500.0, 1.0);
    EXPECT_FLOAT_EQ(banner().ring_value(canvas().now()), 1.0f);  // snapped, no tween
    EXPECT_FALSE(banner().ticking());
    shot("offline-banner");

    // The target drops from 30/30 to 29/30, about 0.967, so halfway through the tween the value
    // must lie strictly between the two.
    advance(1s);  // 29 left: the ring shrinks over a second
    EXPECT_TRUE(banner().ticking());
    advance(500ms);
    const float mid = banner().ring_value(canvas().now());
    EXPECT_LT(mid, 1.0f);
    EXPECT_GT(mid, 29.0f / 30.0f);
    advance(600ms);
    advance(20ms);
    EXPECT_FALSE(canvas().bounds_of("offline-details").has_value());

    hover("offline-banner");
    advance(300ms);
    const auto card = canvas().bounds_of("offline-details");
    ASSERT_TRUE(card.has_value());
    EXPECT_DOUBLE_EQ(card->top(), 33.0);
    EXPECT_DOUBLE_EQ(card->width(), 430.0);
    shot("offline-banner-details");
    hover(QPoint(500, 400));
    advance(300ms);
    EXPECT_FALSE(canvas().bounds_of("offline-details").has_value());

    offline().back_online();
    settle();
    EXPECT_FALSE(canvas().bounds_of("offline-banner").has_value());
    EXPECT_FALSE(banner().ticking());
}

TEST_F(ViewsOfflineBanner, RingPaintingCoversTheFractionFromTheBottomClockwise) {
    // A 22 px ring at 4 × for clear pixels: half the ring is the left side.
    const struct {
        float value;
        bool left, right;
    } cases[] = {{1.0f, true, true}, {0.5f, true, false}, {0.0f, false, false}};
    for (const auto& c : cases) {
        const QImage image =
            draw::testing::paint_image(QSize(22, 22), 4.0f, [&](draw::PaintCx& cx) {
                offline_banner::paint_ring(cx, QRectF(0, 0, 22, 22), c.value);
            });
        // Both points sit at mid-height, 2 px in from either side, where the ring's stroke passes.
        // A value of 0.5 has run from the bottom up the left side to the top, so only the left one
        // is lit.
        const bool left = pixel_at(image, {2.0, 11.0}).red() > 200;
        const bool right = pixel_at(image, {20.0, 11.0}).red() > 200;
        EXPECT_EQ(left, c.left) << c.value;
        EXPECT_EQ(right, c.right) << c.value;
    }
}

TEST_F(ViewsOfflineBanner, PinnedDetailsAndReducedMotion) {
    canvas().set_reduce_motion(true);
    go_offline(7, 30);
    // The last argument pins the details open, so the card is laid out without a hover.
    offline().show_frozen_countdown(7, 30, true);
    settle();
    ASSERT_TRUE(canvas().bounds_of("offline-details").has_value());
    EXPECT_TRUE(canvas().bounds_of("offline-seconds").has_value());
    // A live status replaces the frozen one. After one second 14 of 30 are left, about 0.467, and
    // with reduced motion the ring stands there at once with no ticks.
    go_offline(15, 30);
    advance(1s);
    EXPECT_FALSE(banner().ticking());
    EXPECT_NEAR(banner().ring_value(canvas().now()), 14.0f / 30.0f, 1e-4f);
}

}  // namespace
}  // namespace zm_ui::views::testing
