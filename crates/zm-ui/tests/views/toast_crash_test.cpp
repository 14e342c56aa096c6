/*
 * Steps the virtual clock through the life of the copy notice and the crash notice, comparing
 * their bounds while they move, at rest and after they leave. Notices are raised through the
 * overlay store, and a card that is gone has no bounds. The canvas is 700 pixels high: the copy
 * notice rests with its bottom 24 above the lower edge, and the crash notice with its top at 60.
 */
#include <gtest/gtest.h>

#include "views_support.h"
#include "zm_ui/state/overlay.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;

class ViewsToastCrash : public ViewsTest {
  protected:
    void shot(std::string_view name) {
        save_screenshot(canvas().render_image(canvas().devicePixelRatioF()),
                        std::string(name) + "@" +
                            std::to_string(static_cast<int>(canvas().devicePixelRatioF())) + "x");
    }
    std::optional<QRectF> toast() { return canvas().bounds_of("copied-toast"); }
    std::optional<QRectF> crash() { return canvas().bounds_of("crash-notification"); }
};

TEST_F(ViewsToastCrash, ANoticeSlidesInStaysAndSlidesAway) {
    EXPECT_FALSE(toast().has_value());
    // The baseline for the idle check: a full second without a notice must not add a frame.
    const auto frames = canvas().frames_drawn();
    advance(1s);
    EXPECT_EQ(canvas().frames_drawn(), frames);  // idle: nothing drawn

    overlay().show_notice("Скопировано", "Почта скопирована в буфер обмена", 2000);
    // A short first step lets the entrance begin, so the 150 ms after it land in the middle of the
    // slide.
    advance(10ms);
    advance(150ms);
    ASSERT_TRUE(toast().has_value());
    const double halfway = toast()->bottom();
    advance(200ms);
    ASSERT_TRUE(toast().has_value());
    EXPECT_DOUBLE_EQ(toast()->bottom(), 700.0 - 24.0);
    // The bottom must lie strictly between its resting place at 676 and its start at 776, which
    // shows that the card is moving and did not jump.
    EXPECT_LT(halfway, 700.0 + 76.0);
    EXPECT_GT(halfway, 700.0 - 24.0);
    EXPECT_LT(toast()->width(), 400.0);  // one line each: as wide as its content
    shot("toast-shown");

    // The notice was given 2000 ms and is already some 360 ms old, so this step outlasts it; the
    // 400 ms after it cover the slide out.
    advance(2s);  // hidden: slides down
    advance(400ms);
    EXPECT_FALSE(toast().has_value());  // gone
}

TEST_F(ViewsToastCrash, ALongTextMakesAFullWidthCardAndANewNoticeReplacesTheOld) {
    overlay().show_notice("Идёт загрузка дополнений",
                          "Дождитесь завершения установки дополнений перед запуском игры, "
                          "это займёт немного времени",
                          3000);
    advance(10ms);
    advance(400ms);
    ASSERT_TRUE(toast().has_value());
    // 400 is the widest the card gets, so a longer text has to wrap inside it.
    EXPECT_DOUBLE_EQ(toast()->width(), 400.0);
    shot("toast-wide");
    overlay().show_notice("Скопировано", "Готово", 3000);
    settle();
    // The old card vanishes at once; the new one starts below the edge.
    ASSERT_TRUE(toast().has_value());
    // The new card's top is still below 666. A card at rest ends at 676 and would need to be under
    // 10 pixels high to pass, so this one has just begun its entrance.
    EXPECT_GT(toast()->top(), 700.0 - 24.0 - 10.0);
}

TEST_F(ViewsToastCrash, TheCrashNoticeEntersOnceAndCloses) {
    const std::string text =
        "java.lang.OutOfMemoryError: Java heap space at "
        "net.minecraft.client.main.Main.main(Main.java:42) "
        "and a great deal more that cannot fit";
    overlay().show_crash(text);
    settle();
    advance(150ms);
    ASSERT_TRUE(crash().has_value());
    const double entering = crash()->top();
    advance(200ms);
    // Partway in, the top is still above its resting place, so the notice comes down from the
    // upper edge.
    EXPECT_LT(entering, 60.0);
    EXPECT_DOUBLE_EQ(crash()->top(), 60.0);
    EXPECT_LE(crash()->width(), 500.0);
    const auto close = canvas().bounds_of("crash-close");
    ASSERT_TRUE(close.has_value());
    EXPECT_LE(close->right(), crash()->right());
    shot("crash-notice");

    // The same text again does not replay the entrance.
    overlay().show_crash(text);
    settle();
    // The clock has not been advanced since the text was shown again, so a replayed entrance would
    // be caught here at its start, above 60.
    EXPECT_DOUBLE_EQ(crash()->top(), 60.0);

    click("crash-close");
    EXPECT_FALSE(crash().has_value());
    // Closing clears the text in the store too, not just the card on the canvas.
    EXPECT_FALSE(overlay().crash_text().has_value());
}

TEST_F(ViewsToastCrash, TheCrashSummarysLinesStayApartOnItsOneLine) {
    overlay().show_crash(
        "java.lang.OutOfMemoryError: Java heap space\nCrash report: "
        "/Users/player/Library/Application Support/ZelmoraLauncher/game/crash-reports/"
        "crash-2024-01-15_12.00.00-client.txt");
    settle();
    advance(400ms);
    const auto text = canvas().bounds_of("crash-text");
    ASSERT_TRUE(text.has_value());
    EXPECT_DOUBLE_EQ(text->height(), 16.0) << "one line";
    shot("crash-notice-lines");
}

TEST_F(ViewsToastCrash, ReducedMotionShowsBothAtOnce) {
    app().set_reduce_motion(true);
    // Set on the app and on the canvas, as the canvas keeps a setting of its own, and before the
    // notices are raised, so that neither begins an entrance.
    canvas().set_reduce_motion(true);
    overlay().show_crash("Ошибка");
    overlay().show_notice("Скопировано", "Готово", 2000);
    // Ten milliseconds would leave a slide barely begun, so both cards being at rest here means
    // that they were placed directly.
    advance(10ms);
    ASSERT_TRUE(crash().has_value());
    EXPECT_DOUBLE_EQ(crash()->top(), 60.0);
    ASSERT_TRUE(toast().has_value());
    EXPECT_DOUBLE_EQ(toast()->bottom(), 700.0 - 24.0);
    // The crash notice goes by itself after 10 s.
    advance(10s);
    EXPECT_FALSE(crash().has_value());
}

}  // namespace
}  // namespace zm_ui::views::testing
