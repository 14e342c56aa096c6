/*
 * Drives the splash view on a bare canvas with a virtual clock and reads back its bounds, pixels,
 * tick rate and frame count. The fixture owns the app, whose splash store feeds the view; tests
 * change the store inside an update scope, advance the clock and look at what was drawn. Motion
 * settings are read when the view is built, so they must be set on the app before open(). A
 * separate test without the fixture checks that splash pictures decoded ahead of time give exactly
 * the same pixels as decoding them on the spot.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "../draw/draw_support.h"
#include "../shell/fake_platform.h"
#include "splash_art.h"
#include "views/splash.h"
#include "views_support.h"
#include "zm_ui/app_context.h"
#include "zm_ui/assets_fonts.h"
#include "zm_ui/draw/asset_cache.h"
#include "zm_ui/state/splash.h"

namespace zm_ui::splash {
namespace {

using namespace std::chrono_literals;
using draw::testing::colour_near;
using draw::testing::pixel_at;

class ViewsSplash : public ::testing::Test {
  protected:
    ViewsSplash() {
        // A function-local static, so the fonts are registered once per process however many tests
        // build the fixture.
        static const bool fonts = [] { return assets::register_fonts() > 0; }();
        (void)fonts;
        app = std::make_unique<AppContext>(platform, fixture.time);
        // No backend is given: these tests write to the splash store themselves.
        create_stores(*app, nullptr);
        fixture.canvas->set_asset_source(
            [](std::string_view path) { return assets::EmbeddedAssets{}.load(path); });
    }
    // The order matters. The canvas holds a plain pointer to the view, so its layers are cleared
    // first; the view points into the app's store, so it goes before the app. The last settle runs
    // what the teardown queued.
    ~ViewsSplash() override {
        fixture.canvas->set_layers({});
        view.reset();
        app.reset();
        fixture.settle();
    }
    // The first settle lets the view lay out and the wait lets its logo finish. The second settle
    // puts the finished logo on the canvas, so that tests never see a splash without one.
    void open() {
        view = std::make_unique<SplashView>(*fixture.canvas, &store(),
                                            SplashMotion{app->reduce_motion(), app->splash_hold()},
                                            app->random()());
        fixture.canvas->set_layers({view.get()});
        fixture.settle();
        view->wait_for_logo();
        fixture.settle();
    }
    state::splash::SplashStore& store() { return *app->stores().splash; }
    // Moving the clock draws nothing by itself; the settle lets the timers and frames that are now
    // due run.
    void advance(std::chrono::nanoseconds by) {
        fixture.time.advance(by);
        fixture.settle();
    }
    QImage shot(std::string_view name) {
        QImage image = fixture.canvas->render_image(fixture.canvas->devicePixelRatioF());
        views::testing::save_screenshot(
            image, std::string(name) + "@" + std::to_string(static_cast<int>(scale())) + "x");
        return image;
    }
    qreal scale() const { return fixture.canvas->devicePixelRatioF(); }
    // The track's colour at a fraction of its width.
    QColor track_at(const QImage& image, float fraction) {
        const auto track = fixture.canvas->bounds_of("splash-track");
        EXPECT_TRUE(track.has_value());
        return pixel_at(image,
                        QPointF(track->left() + fraction * track->width(), track->center().y()));
    }

    testing::FakePlatform platform;
    draw::testing::CanvasFixture fixture{QSize(400, 500)};
    // Declared after the platform and the fixture's clock, which it is built on, and so destroyed
    // before them.
    std::unique_ptr<AppContext> app;
    std::unique_ptr<SplashView> view;
};

TEST_F(ViewsSplash, ComposesTheLogoAtTheWindowScale) {
    open();
    ASSERT_TRUE(view->logo().has_value());
    // The logo is 208 logical pixels wide and is composed in device pixels: 208 at a scale of 1
    // and 416 at 2, so it is not stretched when drawn.
    EXPECT_EQ(view->logo()->width(), static_cast<int>(std::lround(208 * scale())));
    EXPECT_EQ(view->logo_scale(), static_cast<float>(scale()));
    // Built at a fixed scale of 2, so this part gives the same result whatever scale the test runs
    // at.
    const auto direct = build_logo(2.0f);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(direct->size(), QSize(416, 416));
    // Centre of the mark is opaque over the glow.
    EXPECT_EQ(direct->pixelColor(208, 208).alpha(), 255);
}

TEST_F(ViewsSplash, ProgressAndStatusFollowTheStore) {
    open();
    EXPECT_EQ(view->tick_rate(), 60u);  // indeterminate sweep
    shot("splash-start");

    {
        // The braces end the update scope before the canvas is settled, so the change is complete
        // by the time the view reacts.
        auto scope = app->update();
        store().apply_progress(50, "Проверка обновлений...");
    }
    fixture.settle();
    // With a known progress the sweep is over, and half the tick rate is enough.
    EXPECT_EQ(view->tick_rate(), 30u);
    advance(400ms);
    QImage image = shot("splash-progress");
    // At 50 percent the sample at 0.25 lies in the filled half and the one at 0.75 in the empty
    // half. High red with low blue fits the orange fill, and low red the dark track.
    const QColor filled = track_at(image, 0.25f);
    EXPECT_GT(filled.red(), 200);
    EXPECT_LT(filled.blue(), 120);
    EXPECT_LT(track_at(image, 0.75f).red(), 60);

    {
        auto scope = app->update();
        store().apply_progress(100, "");
    }
    advance(400ms);
    image = shot("splash-full");
    // Sampled just inside the right end, where a bar that stopped short of 100 percent would still
    // show the dark track.
    EXPECT_GT(track_at(image, 0.97f).red(), 200);

    {
        auto scope = app->update();
        store().apply_status(zm_core::StatusFlag::Error,
                             "Не удалось подключиться к серверу обновлений. Проверьте подключение "
                             "к интернету и попробуйте снова.");
    }
    advance(400ms);
    image = shot("splash-error");
    const QColor bar = track_at(image, 0.5f);
    EXPECT_GT(bar.red(), 200);
    EXPECT_LT(bar.green(), 80);  // red, not orange
    // The long text wraps to several centred lines.
    const auto status = fixture.canvas->bounds_of("splash-status");
    ASSERT_TRUE(status.has_value());
    // Over 30 pixels high means more than one line, while the width limit of 300 shows that the
    // text wrapped instead of running on.
    EXPECT_GT(status->height(), 30.0);
    EXPECT_LE(status->width(), 300.0);
}

TEST_F(ViewsSplash, AHeldSplashShowsOneFixedPhase) {
    app->set_splash_hold(500ms);
    open();
    // 500 ms into the 2 s pulse: halfway up to the 1.05 peak.
    const auto logo = fixture.canvas->bounds_of("splash-logo");
    ASSERT_TRUE(logo.has_value());
    // Half of the 5 percent growth is 1.025, so the width is 208 * 1.025 = 213.2. It must be the
    // same after another 300 ms, since a held splash ignores the clock.
    EXPECT_NEAR(logo->width(), 208 * 1.025, 0.01);
    advance(300ms);
    EXPECT_NEAR(fixture.canvas->bounds_of("splash-logo")->width(), 208 * 1.025, 0.01);
}

TEST_F(ViewsSplash, ReducedMotionRunsNoTicker) {
    app->set_reduce_motion(true);
    open();
    EXPECT_FALSE(view->ticking());
    // Only the glow's one fade-in asks for frames; then nothing moves.
    for (int i = 0; i < 10; ++i) advance(100ms);
    // Counted after a full second, once the fade is over. Four more seconds must add no frame,
    // which shows that an idle splash costs no drawing.
    const auto frames = fixture.canvas->frames_drawn();
    advance(2s);
    advance(2s);
    EXPECT_EQ(fixture.canvas->frames_drawn(), frames);
}

// The pictures decoded ahead of the window give the same logo and the same
// drawn pixels, at every size, as decoding them where they are drawn.
TEST(ViewsSplashArt, PicturesDecodedAheadDrawAsTheirOwnDecoding) {
    SplashArtLoader loader;
    const auto art = loader.take();
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(loader.take(), nullptr) << "handed over once";
    ASSERT_EQ(art->drawable.size(), 4u);

    for (const float scale : {1.0f, 2.0f}) {
        const auto shared = compose_logo(scale, art->logo_glow, art->logo);
        const auto own = build_logo(scale);
        ASSERT_TRUE(shared && own);
        EXPECT_TRUE(*shared == *own) << "scale " << scale;
    }
    // A null picture yields no logo at all, not one with a part left out.
    EXPECT_FALSE(compose_logo(1.0f, QImage(), art->logo).has_value());

    // Counts the loads of the cache that was given ready pictures. The other cache decodes for
    // itself and is the reference for the pixel comparison.
    int loads = 0;
    draw::AssetCache adopted;
    adopted.set_source([&loads](std::string_view path) {
        ++loads;
        return assets::EmbeddedAssets{}.load(path);
    });
    draw::AssetCache own;
    own.set_source([](std::string_view path) { return assets::EmbeddedAssets{}.load(path); });
    for (const auto& [path, picture] : art->drawable) adopted.adopt(path, picture);
    // The window's size (the tint), a logo pulse size, a downscale and the
    // picture's own size.
    for (const QSize size : {QSize(500, 360), QSize(131, 131), QSize(64, 70), QSize(416, 416)}) {
        for (const auto& [path, picture] : art->drawable) {
            const QImage* drawn = adopted.image(path, size);
            const QImage* decoded_here = own.image(path, size);
            ASSERT_TRUE(drawn && decoded_here) << path;
            EXPECT_TRUE(*drawn == *decoded_here) << path << " at " << size.width();
        }
    }
    EXPECT_EQ(loads, 0) << "nothing the splash art holds is decoded again";
}

}  // namespace
}  // namespace zm_ui::splash
