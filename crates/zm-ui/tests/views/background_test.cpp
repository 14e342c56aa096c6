/*
 * Drives the window's decoration (drifting glow, dust, snow, and the halo over the status dot)
 * through a view tree on a clock the tests advance by hand, checking both what is drawn and what
 * it costs in frames. The fixture starts with animation off, so tests of a running glow call
 * resume() first. A change goes into a store, settle() lets the views react, and advance() moves
 * time; bounds, render counts and clock demand are then read back. The two snowfall tests skip all
 * that and paint one flake or dot straight into an image.
 */
#include "views/background.h"

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "../draw/draw_support.h"
#include "views/halo.h"
#include "views/play.h"
#include "views_support.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/state/background.h"
#include "zm_ui/state/status.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;
using background::BackgroundView;
using background::paint_snowfall;
using background::Snowflake;
using background::StaticDot;
using draw::testing::pixel_at;
using halo::HaloView;

class ViewsBackground : public ViewsTest {
  protected:
    state::background::BackgroundStore& store() { return *app().stores().background; }
    BackgroundView& view() { return static_cast<BackgroundView&>(root().child(Child::Background)); }
    HaloView& halo() { return static_cast<HaloView&>(root().child(Child::Halo)); }
    draw::AnimClock& clock() { return *app().stores().clock; }
    draw::Instant now() { return canvas().now(); }
    // Without snowflakes the glow alone asks for 30 ticks a second; a single flake is enough to
    // raise that to 60.
    std::uint32_t glow_rate() { return store().snowflakes().empty() ? 30u : 60u; }
    // The app and the canvas are told separately, so a test that set just one of them would leave
    // the two disagreeing.
    void reduce_motion(bool on) {
        app().set_reduce_motion(on);
        canvas().set_reduce_motion(on);
    }
    // Lifts the hold the fixture starts with and settles, so that the view has reacted before the
    // caller reads it.
    void resume() {
        store().set_animation_off(false);
        settle();
    }
    void server_online(bool online) {
        zm_core::ServerStatus status;
        status.online = online;
        app().stores().status->apply_status(status);
        settle();
    }
    // The ratio is cut to a whole number for the name: 2.0 gives "background-glow@2x", while 1.5
    // would give "@1x".
    void shot(std::string_view name) {
        const qreal scale = canvas().devicePixelRatioF();
        save_screenshot(canvas().render_image(scale),
                        std::string(name) + "@" + std::to_string(static_cast<int>(scale)) + "x");
    }
};

// A store of its own with chosen decoration, shown in the background's place.
struct OwnBackground {
    // Reading flakes.empty() next to std::move(flakes) is sound here: the move is just a cast, and
    // the vector is emptied inside make_unique, after the flag has been computed.
    OwnBackground(AppContext& app, draw::Canvas& canvas, std::vector<Snowflake> flakes)
        : store(std::make_unique<state::background::BackgroundStore>(
              app, !flakes.empty(), std::vector<StaticDot>{{0.1f, 0.1f, 0.6f}, {0.5f, 0.9f, 0.6f}},
              std::move(flakes))) {
        auto made = std::make_unique<BackgroundView>(store.get(), app.stores().clock, canvas);
        // The rate is read from this view before it is placed under the root, so attaching it and
        // starting its glow are done by hand.
        store->set_view_attached(true);
        store->update_glow();
        view = made.get();
        root_view = std::move(made);
    }
    // Declared before root_view so that it is destroyed after it: the view was built with a raw
    // pointer to this store.
    std::unique_ptr<state::background::BackgroundStore> store;
    // Does not own the view; it stays usable after root_view has been moved into the tree, for as
    // long as the tree keeps that view.
    BackgroundView* view = nullptr;
    std::unique_ptr<draw::View> root_view;
};

TEST_F(ViewsBackground, TheGlowStartsWithTheRootAndAsksForItsFrames) {
    EXPECT_TRUE(store().view_attached());
    EXPECT_TRUE(store().glow_paused()) << "the fixture holds it still";
    EXPECT_FALSE(view().clock_rate().has_value());
    resume();
    EXPECT_TRUE(store().glow_drifting());
    EXPECT_EQ(view().clock_rate(), glow_rate());
    EXPECT_EQ(clock().running_rate(), glow_rate());
    const auto renders = view().renders();
    // A 30 Hz tick comes every 33.3 ms, so each 34 ms step spans one. Thirty steps make 1.02 s,
    // and asking for 25 redraws leaves a slack of five.
    for (int frame = 0; frame < 30; ++frame) advance(34ms);
    EXPECT_GE(view().renders() - renders, 25u) << "redrawn on the clock's ticks";
    EXPECT_TRUE(canvas().bounds_of("background-glow").has_value());
}

TEST_F(ViewsBackground, EachSuspensionPausesAtOnceAndResumeFadesANewGlowIn) {
    using Store = state::background::BackgroundStore;
    const struct {
        const char* name;
        bool (Store::*set)(bool);
    } flags[] = {
        {"window inactive", &Store::set_window_inactive},
        {"game running", &Store::set_game_running},
        {"animation off", &Store::set_animation_off},
    };
    resume();
    // Each round clears its flag again at the end, so the next one starts from a running glow and
    // meets one cause of suspension at a time.
    for (const auto& flag : flags) {
        advance(3s);
        ASSERT_TRUE(canvas().bounds_of("background-glow").has_value()) << flag.name;
        // Taken before the flag is set, as the reference for the snow's position after the pause.
        const float snow_before = store().frame(now()).snow_clock;
        EXPECT_TRUE((store().*flag.set)(true)) << flag.name;
        settle();
        EXPECT_TRUE(store().glow_paused()) << flag.name;
        EXPECT_FALSE(store().resumed_at().has_value());
        EXPECT_FALSE(canvas().bounds_of("background-glow").has_value()) << "gone without a fade";
        EXPECT_FALSE(view().clock_rate().has_value());
        const auto frames = canvas().frames_drawn();
        advance(5s);
        EXPECT_EQ(canvas().frames_drawn(), frames) << flag.name << ": paused draws nothing";

        EXPECT_TRUE((store().*flag.set)(false)) << flag.name;
        settle();
        // No time has passed since the flag was cleared, so the fade is still at its first
        // instant.
        const auto f = store().frame(now());
        EXPECT_TRUE(f.visible);
        EXPECT_FLOAT_EQ(f.opacity, 0.0f) << "a new glow fades in from 0";
        EXPECT_NEAR(f.snow_clock, snow_before, 1e-3) << "the snow goes on where it stopped";
        advance(2s);
        EXPECT_GT(store().frame(now()).opacity, 0.0f);
        // The snow clock counts seconds of running time, without the 5 s pause: from 3.0 it reads
        // 5.0 here, not 10.0.
        EXPECT_NEAR(store().frame(now()).snow_clock, snow_before + 2.0f, 1e-2);
    }
}

// The four calls repeat the state the fixture leaves behind: window active, no game, animation
// off, view attached. A changed default in the fixture would fail this test first.
TEST_F(ViewsBackground, SettersWithTheValueTheyHaveNotifyNobody) {
    int changes = 0;
    QObject::connect(&store(), &Store::changed, [&changes] { ++changes; });
    EXPECT_FALSE(store().set_window_inactive(false));
    EXPECT_FALSE(store().set_game_running(false));
    EXPECT_FALSE(store().set_animation_off(true));
    EXPECT_FALSE(store().set_view_attached(true));
    settle();
    EXPECT_EQ(changes, 0);
    // update_glow itself always tells, also when nothing changed.
    store().update_glow();
    settle();
    EXPECT_EQ(changes, 1);
}

TEST_F(ViewsBackground, TheGlowSitsWhereItsSampleSays) {
    resume();
    for (int step = 0; step < 6; ++step) {
        advance(2700ms);
        // The sample and the bounds belong to the same instant, so they can be compared directly.
        // With x = 20, y = 40 and scale 1 the centre is (500, 580) and the width 888.
        const auto f = store().frame(now());
        const auto glow = canvas().bounds_of("background-glow");
        // A glow at opacity 0 need not have bounds, so such a step is passed over before the
        // bounds are used.
        if (f.opacity <= 0) continue;
        ASSERT_TRUE(glow.has_value());
        // An m × m box at (x %, y %) of 1000 × 700, m = 600, the image centred on it.
        EXPECT_NEAR(glow->width(), 888.0 * f.scale, 0.01);
        EXPECT_NEAR(glow->height(), 888.0 * f.scale, 0.01);
        EXPECT_NEAR(glow->center().x(), 10.0 * f.x + 300.0, 0.01);
        EXPECT_NEAR(glow->center().y(), 7.0 * f.y + 300.0, 0.01);
        EXPECT_GE(f.scale, 0.85f);
        EXPECT_LT(f.scale, 1.4f);
    }
}

// Reduced motion is set before resume(), so the glow comes up still from its first frame. The
// server is online to bring up the halo too, which has to rest as well.
TEST_F(ViewsBackground, ReducedMotionFadesOneStillGlowInAndThenDrawsNothing) {
    reduce_motion(true);
    server_online(true);
    resume();
    EXPECT_FALSE(store().glow_drifting());
    EXPECT_FALSE(view().clock_rate().has_value()) << "the eased fade holds no demand";
    EXPECT_FALSE(canvas().bounds_of("background-snow").has_value()) << "no dust or snow";
    advance(400ms);
    const auto glow = canvas().bounds_of("background-glow");
    ASSERT_TRUE(glow.has_value());
    // By the box rule of the drifting glow this is x = 20 and y = 15 at scale 1: 10 · 20 + 300 =
    // 500 and 7 · 15 + 300 = 405.
    EXPECT_NEAR(glow->center().x(), 500.0, 0.01);
    EXPECT_NEAR(glow->center().y(), 405.0, 0.01);
    EXPECT_NEAR(glow->width(), 888.0, 0.01);
    const float mid = store().frame(now()).opacity;
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 0.4f);
    // At 400 ms the fade was still under way; at 900 ms it must have reached its full 0.4 exactly.
    advance(500ms);
    EXPECT_FLOAT_EQ(store().frame(now()).opacity, 0.4f);

    // At rest: a still halo and a still glow draw no frame and hold no demand.
    EXPECT_FALSE(halo().clock_rate().has_value());
    EXPECT_EQ(clock().holds(), 0u);
    const auto frames = canvas().frames_drawn();
    advance(10s);
    EXPECT_EQ(canvas().frames_drawn(), frames);
    const auto still = canvas().bounds_of("status-halo");
    ASSERT_TRUE(still.has_value());
    EXPECT_NEAR(still->width(), 20.0, 0.01);
}

TEST_F(ViewsBackground, AnIdleWindowHoldsNoDemandAndDrawsNoFrame) {
    // The glow is started first, so that the inactive window is what stops it, not the fixture's
    // hold. With the server offline the halo asks for nothing either.
    resume();
    server_online(false);
    store().set_window_inactive(true);
    advance(1s);  // the status dot's own tween runs out
    EXPECT_EQ(clock().holds(), 0u);
    EXPECT_FALSE(clock().running_rate().has_value());
    const auto frames = canvas().frames_drawn();
    advance(10s);
    EXPECT_EQ(canvas().frames_drawn(), frames);
}

TEST(ViewsSnowfall, AWaitingFlakeHangsAboveTheTopAndAFallingOneFollowsItsPhase) {
    const Snowflake flake{10, 0.5f, 20, 5, 40, 1.0f};  // size, x, period, delay, drift, opacity
    const QRectF bounds(0, 50, 200, 170);              // the canvas starts 50 px down
    // Paints on a 200 × 300 image, taller than the bounds, so that a flake hanging above y = 50
    // can still be seen.
    const auto paint_at = [&](float clock) {
        return draw::testing::paint_image(QSize(200, 300), 1, [&](draw::PaintCx& cx) {
            paint_snowfall(cx, bounds, {}, std::span<const Snowflake>(&flake, 1), clock);
        });
    };
    // Waiting: at y −10 of the canvas, at its own opacity.
    const QImage waiting = paint_at(2);
    // The flake's left edge is at 0.5 · 200 = 100 and its top at 50 − 10 = 40, so its middle is
    // (105, 45). The second probe, at y 60, lies below it and must stay dark.
    EXPECT_GT(pixel_at(waiting, {105, 45}).lightness(), 200);
    EXPECT_LT(pixel_at(waiting, {105, 60}).lightness(), 60);
    // Half way through its fall (clock − delay = 10 of 20 s): y = (170 + 30) / 2 − 20 = 80,
    // x moved by half its drift.
    const QImage falling = paint_at(15);
    EXPECT_GT(pixel_at(falling, {100 + 20 + 5, 50 + 80 + 5}).lightness(), 180);
    EXPECT_LT(pixel_at(falling, {105, 45}).lightness(), 60);
    // At the very start of a fall it is invisible (opacity 0).
    const QImage start = paint_at(25);
    // Clock 25 is one whole 20 s period after the 5 s delay, so the phase is back at 0. The
    // flake's top is then 20 px above the canvas, and 5 more reach its middle.
    EXPECT_LT(pixel_at(start, {105, 50 - 20 + 5}).lightness(), 30);
}

TEST(ViewsSnowfall, DustDotsAreSmallWhiteSquaresAtTheirAlpha) {
    const StaticDot dot{0.5f, 0.5f, 0.6f};
    const QImage image = draw::testing::paint_image(QSize(100, 100), 2, [&](draw::PaintCx& cx) {
        paint_snowfall(cx, QRectF(0, 0, 100, 100), std::span<const StaticDot>(&dot, 1), {}, 0);
    });
    // The dot starts at (50, 50). A pixel at 51 is inside and one at 54 is outside, which bounds
    // its size without fixing it.
    const QColor c = pixel_at(image, {51, 51});
    EXPECT_NEAR(c.red(), 153, 8);  // white at 0.6 over black
    EXPECT_LT(pixel_at(image, {54, 54}).lightness(), 5);
}

TEST_F(ViewsBackground, SnowAsksForSixtyFramesTheGlowAloneForThirty) {
    const struct {
        std::vector<Snowflake> flakes;
        std::uint32_t rate;
        const char* shot;
    } cases[] = {
        {{}, 30u, "background-glow"},
        {{{8, 0.3f, 12, 0, 20, 1}, {6, 0.6f, 15, 0, -30, 1}, {10, 0.8f, 10, 2, 10, 1}},
         60u,
         "background-snow"},
    };
    for (const auto& c : cases) {
        OwnBackground own(app(), canvas(), c.flakes);
        EXPECT_EQ(own.view->clock_rate(), c.rate);
        // Ownership passes to the tree here, while the store stays with `own`.
        root().replace_child(Child::Background, std::move(own.root_view));
        advance(6s);
        shot(c.shot);
        // Puts back a view on the app's own store before `own` goes out of scope and takes its
        // store with it; the view just shown points into that store.
        root().replace_child(Child::Background, std::make_unique<BackgroundView>(
                                                    app().stores().background, &clock(), canvas()));
        settle();
    }
}

TEST_F(ViewsBackground, TheHaloPulsesOverTheDotOnlyWhileOnline) {
    EXPECT_FALSE(halo().pulse_start().has_value());
    server_online(true);
    ASSERT_TRUE(halo().pulse_start().has_value());
    EXPECT_EQ(halo().clock_rate(), 30u);
    const auto dot = root().dot_anchor()->bounds();
    ASSERT_TRUE(dot.has_value()) << "the panel has drawn its dot";
    auto halo_box = canvas().bounds_of("status-halo");
    ASSERT_TRUE(halo_box.has_value());
    EXPECT_NEAR(halo_box->width(), 20.0, 0.5) << "a pulse starts at scale 1";
    EXPECT_NEAR(halo_box->center().x(), dot->center().x(), 0.01);
    EXPECT_NEAR(halo_box->center().y(), dot->center().y(), 0.01);

    advance(1s);  // mid-pulse
    halo_box = canvas().bounds_of("status-halo");
    ASSERT_TRUE(halo_box.has_value());
    // One second into the pulse the 20 px halo has grown to 1.6 times its size.
    EXPECT_NEAR(halo_box->width(), 32.0, 0.5);
    shot("halo-mid-pulse");

    // Window activation keeps the pulse start; only the frames stop.
    const auto start = *halo().pulse_start();
    app().stores().status->set_window_visible(false);
    settle();
    EXPECT_FALSE(halo().clock_rate().has_value());
    app().stores().status->set_window_visible(true);
    settle();
    EXPECT_EQ(halo().pulse_start(), start);
    EXPECT_EQ(halo().clock_rate(), 30u);

    server_online(false);
    EXPECT_FALSE(halo().pulse_start().has_value());
    EXPECT_FALSE(halo().clock_rate().has_value());
    EXPECT_FALSE(canvas().bounds_of("status-halo").has_value());

    // Had the old start survived, the pulse would be about 1.7 s old now and wider than 20 px; the
    // gap makes a true restart visible.
    advance(700ms);
    server_online(true);
    halo_box = canvas().bounds_of("status-halo");
    ASSERT_TRUE(halo_box.has_value());
    EXPECT_NEAR(halo_box->width(), 20.0, 0.5) << "a new pulse restarts at 1.0";
    EXPECT_EQ(halo().pulse_start(), now());
}

TEST_F(ViewsBackground, TheHaloWaitsForTheDotAndWakesOnlyWhenItMoves) {
    auto anchor = std::make_shared<play::DotAnchor>();
    auto own = std::make_unique<HaloView>(app().stores().status, &clock(), anchor, canvas());
    // The reference is taken before the pointer is moved into the tree, and the anchor must know
    // its observer before the first publish for that publish to wake it.
    HaloView& view = *own;
    anchor->set_observer(&view);
    root().replace_child(Child::Halo, std::move(own));
    server_online(true);
    EXPECT_FALSE(canvas().bounds_of("status-halo").has_value()) << "no dot drawn yet";
    app().stores().status->set_window_visible(false);  // no ticks: only the dot wakes it
    settle();
    const auto renders = view.renders();
    anchor->publish(QRectF(100, 100, 10, 10));
    settle();
    EXPECT_EQ(view.renders(), renders + 1);
    EXPECT_TRUE(canvas().bounds_of("status-halo").has_value());
    anchor->publish(QRectF(100, 100, 10, 10));
    settle();
    EXPECT_EQ(view.renders(), renders + 1) << "the same bounds wake nobody";
    anchor->publish(QRectF(100, 120, 10, 10));
    settle();
    EXPECT_EQ(view.renders(), renders + 2);
    // The halo follows the dot's centre: 120 plus half of 10 is 125.
    EXPECT_NEAR(canvas().bounds_of("status-halo")->center().y(), 125.0, 0.5);
}

}  // namespace
}  // namespace zm_ui::views::testing
