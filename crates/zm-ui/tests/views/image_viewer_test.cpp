/*
 * Checks the picture viewer twice over: its sizing helpers with plain numbers, then the dialog in
 * a test window on a fake backend. open_picture() sets the address and opens the dialog, which
 * starts a fetch; answer() completes that fetch with a PNG or with nothing and waits for the
 * decoder. The order matters, since answer() needs a fetch to complete. The tests then read bounds
 * and the overlay store to see what is shown and what a click closed.
 */
#include "modals/image_viewer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../images/image_bytes.h"
#include "../shell/backend_slots.h"
#include "views_support.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/state/images.h"

namespace zm_ui::views::testing {
namespace {

using modals::image_viewer::close_button_top;
using modals::image_viewer::picture_box;
using modals::image_viewer::viewer_fit;

using zm_ui::testing::kFetchImage;

TEST(ViewsImageViewerHelpersTest, PicturesFitInsideTheBoxAndAreNeverEnlarged) {
    // The smaller of 900 / w and 630 / h sets the size, with 1 as its ceiling. For 600 x 1200 that
    // is min(1.5, 0.525), giving 315 x 630. A picture of size 0 x 0 yields 1 x 1 instead of a
    // division by zero.
    const struct {
        std::uint32_t w, h;
        QSizeF want;
    } cases[] = {{3000, 2000, {900, 600}},
                 {600, 1200, {315, 630}},
                 {400, 300, {400, 300}},
                 {0, 0, {1, 1}},
                 {900, 630, {900, 630}}};
    for (const auto& c : cases) {
        const QSizeF got = picture_box(c.w, c.h);
        EXPECT_NEAR(got.width(), c.want.width(), 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(got.height(), c.want.height(), 1e-9) << c.w << "x" << c.h;
    }
}

TEST(ViewsImageViewerHelpersTest, TheCacheIsAskedForThePictureAtTheScreensDensity) {
    // The 900 x 630 box is multiplied by the scale, so 1.5 asks for 1350 x 945 device pixels.
    const struct {
        float scale;
        std::uint32_t w, h;
    } cases[] = {{1.0f, 900, 630}, {2.0f, 1800, 1260}, {1.5f, 1350, 945}};
    for (const auto& c : cases) {
        EXPECT_EQ(viewer_fit(c.scale), images::ImageFit::contain(c.w, c.h)) << c.scale;
    }
}

TEST(ViewsImageViewerHelpersTest, TheCloseButtonSits36PxBelowTheTopButNotFarAboveTheContent) {
    // Holder centred in 700: a 630 px picture starts at 35, the button at 35 + 1.
    EXPECT_FLOAT_EQ(close_button_top(700, 630), 1);
    // Content 18 px high starts at 341, so reaching 36 would take an offset of -305; the limit of
    // -50 applies instead. At 600 px the content starts at 50 and 36 - 50 = -14 is within the
    // limit.
    EXPECT_FLOAT_EQ(close_button_top(700, 18), -50);
    EXPECT_FLOAT_EQ(close_button_top(700, 600), -14);
}

// FakeBackendHolder comes first because backend_ must exist before it is handed to the ViewsTest
// constructor.
class ViewsImageViewer : protected FakeBackendHolder, public ViewsTest {
  protected:
    ViewsImageViewer() : ViewsTest(backend_) {}

    float scale() const { return static_cast<float>(fixture_.canvas->devicePixelRatioF()); }
    bool shown(std::string_view id) { return canvas().bounds_of(id).has_value(); }
    void open_picture(const std::string& url) {
        overlay().set_viewer_url(url);
        overlay().open(ModalKind::ImageViewer);
        settle();
    }
    // With ok false the fetch completes with an image that has no bytes, which the viewer treats
    // as a failed picture; w and h are then ignored.
    void answer(int w, int h, bool ok = true) {
        zm_core::FetchedImage image;
        if (ok) {
            image.bytes = std::make_shared<const std::string>(zm_ui::images::testing::png_bytes(
                zm_ui::images::testing::bands(w, h, {{w / 3, Qt::red}, {w, Qt::darkGreen}})));
            image.format = zm_core::ImageFormat::Png;
        }
        backend_->complete(kFetchImage, std::move(image));
        settle();
        // The settle before this lets the fetched bytes reach the image store; those after it
        // bring the decoded picture to the screen.
        app().stores().images->wait_for_decodes();
        settle();
        settle();
    }
    void shot(std::string_view name) {
        save_screenshot(canvas().grab().toImage(),
                        "viewer-" + std::string(name) + "@" + std::to_string(int(scale())) + "x");
    }
};

TEST_F(ViewsImageViewer, WhileLoadingOnlyTheDarkenedWindowShowsAndAClickCloses) {
    open_picture("https://img.test/a.png");
    EXPECT_TRUE(shown("image-viewer-overlay"));
    EXPECT_FALSE(shown("image-viewer-content"));
    EXPECT_FALSE(shown("image-viewer-close"));
    // The store's key is the address plus the fit, so this also proves that the viewer asked for
    // the picture at the screen's density.
    EXPECT_TRUE(app().stores().images->holds({"https://img.test/a.png", viewer_fit(scale())}));
    click(QPoint(500, 350));
    EXPECT_FALSE(overlay().is_open(ModalKind::ImageViewer));
    EXPECT_FALSE(overlay().viewer_url().has_value());
}

TEST_F(ViewsImageViewer, AReadyPictureShowsAtItsSizeAndOnlyTheDarkAreaOrTheButtonClose) {
    open_picture("https://img.test/a.png");
    answer(1200, 1800);  // decoded for Contain: the natural size is what counts
    ASSERT_TRUE(shown("image-viewer-img"));
    const QRectF picture = *canvas().bounds_of("image-viewer-img");
    // The height is the tighter limit: 630 / 1800 = 0.35, and 1200 * 0.35 = 420.
    EXPECT_NEAR(picture.width(), 420, 0.01);
    EXPECT_NEAR(picture.height(), 630, 0.01);
    const QRectF button = *canvas().bounds_of("image-viewer-close");
    EXPECT_NEAR(button.top(), 36, 0.01);
    EXPECT_NEAR(button.right(), picture.right(), 0.01);
    shot("ready");
    click("image-viewer-img");
    EXPECT_TRUE(overlay().is_open(ModalKind::ImageViewer));
    // A 420 px picture centred in 1000 px begins at x = 290, so x = 100 lies in the dark area.
    click(QPoint(100, 350));
    EXPECT_FALSE(overlay().is_open(ModalKind::ImageViewer));
    // No answer() is needed this time, as the image store still has the picture from the first
    // opening.
    open_picture("https://img.test/a.png");
    click("image-viewer-close");
    EXPECT_FALSE(overlay().is_open(ModalKind::ImageViewer));
    EXPECT_FALSE(overlay().viewer_url().has_value());
    EXPECT_EQ(sounds_played(), 0u);
}

TEST_F(ViewsImageViewer, AFailedPictureReadsItsCaptionWithTheButton50PxAbove) {
    open_picture("https://img.test/broken.png");
    answer(0, 0, false);
    ASSERT_TRUE(shown("image-viewer-content"));
    EXPECT_FALSE(shown("image-viewer-img"));
    const QRectF content = *canvas().bounds_of("image-viewer-content");
    // The caption is far too short for the button to reach 36 px from the top, so the 50 px limit
    // decides its place.
    EXPECT_NEAR(content.height(), 18, 0.01);
    EXPECT_NEAR(canvas().bounds_of("image-viewer-close")->top(), content.top() - 50, 0.01);
    shot("failed");
}

}  // namespace
}  // namespace zm_ui::views::testing
