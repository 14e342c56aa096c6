/*
 * Drives the launch progress dialog by feeding reports and failures into the launch store, then
 * reading back what the canvas laid out and painted. A test reports a percentage, opens the dialog
 * through the overlay and settles before it asks for element bounds, bar values or pixels. Time
 * moves on through advance(), so a tween can be caught halfway. The first test needs no window and
 * checks how a line of output text is cleaned up and shortened.
 */
#include <gtest/gtest.h>

#include "../draw/draw_support.h"
#include "modals/progress.h"
#include "views_support.h"
#include "zm_ui/state/launch.h"
#include "zm_ui/state/status.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;
using draw::testing::pixel_at;
using modals::progress::output_line_text;
using modals::progress::ProgressModal;

TEST(ViewsProgressText, OutputLinesCollapseTrimAndCut) {
    EXPECT_EQ(output_line_text("  a\t\tb \n"), "a b");
    EXPECT_EQ(output_line_text("   "), "");
    EXPECT_EQ(output_line_text("a\vb"), "a\vb");  // vertical tab is kept
    EXPECT_EQ(output_line_text(std::string(500, 'x')).size(), 300u);
    // Characters, not bytes: 300 Cyrillic letters take 600 bytes.
    std::string cyr;
    // The input is 800 bytes long, so a limit counted in bytes would stop after 150 letters.
    for (int i = 0; i < 400; ++i) cyr += "ж";
    EXPECT_EQ(output_line_text(cyr).size(), 600u);
}

class ViewsProgressModal : public ViewsTest {
  protected:
    state::launch::LaunchStore& launch() { return *app().stores().launch; }
    ProgressModal& modal() {
        // The cast is unchecked: it relies on the dialog held under ModalKind::Progress being a
        // ProgressModal.
        return static_cast<ProgressModal&>(root().modals().dialog(ModalKind::Progress));
    }
    // Sends one report through the store and settles, so the views have caught up when it returns.
    // Both percent fields get the same value, which keeps the tests independent of which one is
    // read.
    void report(double percent) {
        zm_core::event::LaunchProgress r;
        r.title = "Подготовка";
        r.status = "Загрузка файлов";
        r.detail = "Загрузка модов";
        r.percent = percent;
        r.percent_again = percent;
        r.speed = 5.25;
        r.remaining = 76;
        r.transfer = true;
        launch().apply_progress(r);
        settle();
    }
    void shot(std::string_view name) {
        // The cast drops a fraction, so a pixel ratio of 2 is labelled 2x and one of 1.5 is
        // labelled 1x.
        save_screenshot(canvas().render_image(canvas().devicePixelRatioF()),
                        std::string(name) + "@" +
                            std::to_string(static_cast<int>(canvas().devicePixelRatioF())) + "x");
    }
};

TEST_F(ViewsProgressModal, OpensAtTheCurrentPercentThenTweens) {
    report(45);
    overlay().open(ModalKind::Progress);
    settle();
    ASSERT_TRUE(canvas().bounds_of("progress-content").has_value());
    // The dialog starts at the store's value instead of growing towards it. Comparing with the
    // view's progress leaves open in what scale the store keeps it.
    EXPECT_FLOAT_EQ(modal().bar_value(canvas().now()), launch().view().progress);
    EXPECT_TRUE(modal().clock_demand_on());
    shot("progress-45");

    const float before = modal().bar_value(canvas().now());
    report(60);
    // At 150 ms the bar has to be strictly between its old and new values, and 200 ms later it has
    // to have arrived. The tween may thus last more than 150 ms and at most 350 ms.
    advance(150ms);
    const float mid = modal().bar_value(canvas().now());
    EXPECT_GT(mid, before);
    EXPECT_LT(mid, launch().view().progress);
    advance(200ms);
    EXPECT_FLOAT_EQ(modal().bar_value(canvas().now()), launch().view().progress);

    // No way out while the launch runs.
    press_escape();
    click(QPoint(20, 20));
    EXPECT_TRUE(overlay().is_open(ModalKind::Progress));
    EXPECT_FALSE(canvas().bounds_of("progress-close-btn-top").has_value());

    // An inactive window stops the shimmer's clock.
    app().stores().status->set_window_visible(false);
    settle();
    EXPECT_FALSE(modal().clock_demand_on());
    app().stores().status->set_window_visible(true);
    settle();
    EXPECT_TRUE(modal().clock_demand_on());
    // Without motion only the bar's own tween asks for frames.
    canvas().set_reduce_motion(true);
    // Switching off and on again leaves the window active, so the missing clock demand below comes
    // from reduced motion and not from an inactive window.
    app().stores().status->set_window_visible(false);
    app().stores().status->set_window_visible(true);
    settle();
    EXPECT_FALSE(modal().clock_demand_on());
}

TEST_F(ViewsProgressModal, AFailureTurnsRedAndOnlyTheCloseButtonCloses) {
    report(30);
    overlay().open(ModalKind::Progress);
    settle();
    launch().apply_launch_result(std::unexpected(
        zm_core::CommandError::make(zm_core::CommandErrorCode::Network, "Сервер недоступен")));
    settle();
    // In all 400 ms pass before the pixel is read, so a colour still in transition is not sampled.
    advance(200ms);
    advance(200ms);
    ASSERT_TRUE(launch().view().failed);
    const auto close = canvas().bounds_of("progress-close-btn-top");
    const auto card = canvas().bounds_of("progress-content");
    ASSERT_TRUE(close && card);
    // 20 px inside the card's 1 px border.
    EXPECT_NEAR(close->top(), card->top() + 21, 0.01);
    EXPECT_NEAR(close->right(), card->right() - 21, 0.01);
    const auto track = canvas().bounds_of("progress-track");
    ASSERT_TRUE(track.has_value());
    // The last report was 30 percent, so the middle of the track lies beyond a bar of that length.
    // Red there means that a failure colours the track past the last progress.
    const QColor bar = pixel_at(canvas().render_image(canvas().devicePixelRatioF()),
                                {track->center().x(), track->center().y()});
    EXPECT_GT(bar.red(), 180);
    EXPECT_LT(bar.green(), 90);
    shot("progress-failed");

    press_escape();
    EXPECT_TRUE(overlay().is_open(ModalKind::Progress));
    // Counted just before the click, so the one extra sound belongs to the close button.
    const auto sounds = sounds_played();
    click("progress-close-btn-top");
    EXPECT_FALSE(overlay().is_open(ModalKind::Progress));
    // Closing clears the failure from the store as well as taking the dialog off the screen.
    EXPECT_FALSE(launch().view().failed);
    EXPECT_EQ(sounds_played(), sounds + 1);
    EXPECT_FALSE(modal().clock_demand_on());
}

TEST_F(ViewsProgressModal, ALongFailureTextWrapsInsideTheCard) {
    // Puts a new failure into the dialog while it stays open, so two messages can be compared in
    // one test.
    const auto fail_with = [&](std::string message) {
        launch().apply_launch_result(std::unexpected(
            zm_core::CommandError::make(zm_core::CommandErrorCode::Network, std::move(message))));
        settle();
        advance(400ms);
    };
    report(30);
    overlay().open(ModalKind::Progress);
    settle();
    fail_with("Сервер недоступен");
    // Kept as a plain number before the second failure, because later bounds describe the layout
    // of the long text.
    const double short_card = canvas().bounds_of("progress-content")->height();

    fail_with(
        "Не удалось скачать https://mirror.zelmora.invalid/mirror/resources.download.minecraft.net/"
        "3f/3f2b1c9e0d8a7b6c5d4e3f2a1b0c9d8e7f6a5b4c в /Users/player/Library/Application "
        "Support/ZelmoraLauncher/game/assets/objects/3f/3f2b1c9e0d8a7b6c5d4e3f2a1b0c9d8e7f6a5b4c");
    const QRectF card = *canvas().bounds_of("progress-content");
    const QRectF stage = *canvas().bounds_of("progress-stage");
    // Four rows of 17 px make 68 px. The short card already had room for one row, hence the growth
    // of more than three rows, 51 px, in the next check.
    EXPECT_GE(stage.height(), 4 * 17.0) << "the text wraps over several rows";
    EXPECT_GT(card.height(), short_card + 3 * 17.0) << "the card grows with it";
    EXPECT_LE(stage.right(), card.right() - 33);
    // Nothing of the text lies outside the card.
    const QImage image = canvas().render_image(canvas().devicePixelRatioF());
    bool outside = false;
    // Scans the strip to the right of the card at the height of the text, one sample per pixel,
    // starting half a pixel in so that samples fall on pixel centres.
    for (double y = stage.top() + 0.5; y < stage.bottom(); y += 1.0) {
        for (double x = card.right() + 1.5; x < 1000; x += 1.0) {
            const QColor c = pixel_at(image, {x, y});
            // A sample counts when its weakest channel exceeds 60, as with a light grey of (70,
            // 70, 70). A pure red of (200, 30, 30) does not count.
            outside |= std::min({c.red(), c.green(), c.blue()}) > 60;
        }
    }
    EXPECT_FALSE(outside);
    shot("progress-failed-long");
}

}  // namespace
}  // namespace zm_ui::views::testing
