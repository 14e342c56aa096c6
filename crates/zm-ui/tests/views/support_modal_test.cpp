/*
 * Clicks through the support dialog and checks what reaches the clipboard, the notice, the sound
 * counter and the overlay store. The dialog is opened before each test, and copies are read back
 * from the fake platform's log of calls. That log and the sound count keep growing during a test,
 * so the checks compare with an earlier count or look at the last entry.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "modals/support.h"
#include "views_support.h"
#include "zm_ui/state/overlay.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;

class ViewsSupportModal : public ViewsTest {
  protected:
    // Opened through the store, the way the tests also reopen it, and settled so that its buttons
    // have bounds to click.
    void SetUp() override {
        overlay().open(ModalKind::Support);
        settle();
    }
    const std::optional<state::overlay::Notice>& notice() { return overlay().notice(); }
    // Picks the clipboard entries out of the platform's log, oldest first. The search from
    // position 0 matches at the start of an entry only, and 10 is the length of "clipboard " with
    // its space, so "clipboard abc" gives "abc".
    std::vector<std::string> clipboard() const {
        std::vector<std::string> copied;
        for (const auto& call : platform_.calls) {
            if (call.rfind("clipboard ", 0) == 0) copied.push_back(call.substr(10));
        }
        return copied;
    }
    void shot(std::string_view name) {
        const qreal scale = canvas().devicePixelRatioF();
        save_screenshot(canvas().render_image(scale),
                        std::string(name) + "@" + std::to_string(static_cast<int>(scale)) + "x");
    }
};

TEST_F(ViewsSupportModal, EachButtonCopiesItsHandleAndSaysHowToUseIt) {
    const struct {
        const char* button;
        const char* copied;
        const char* title;
        const char* text;
    } cases[] = {
        {"support-discord-btn", "zelmora.help", "Скопировано: zelmora.help",
         "Откройте Discord → Добавить друга → вставьте имя → добавьте и напишите сообщение"},
        {"support-telegram-btn", "@zelmora_help", "Скопировано: @zelmora_help",
         "Откройте Telegram → поиск → вставьте @zelmora_help → напишите сообщение"},
    };
    for (const auto& c : cases) {
        // Taken anew for each button, because the count includes the sounds of the clicks before
        // it.
        const auto sounds = sounds_played();
        click(c.button);
        EXPECT_EQ(sounds_played(), sounds + 1) << c.button;
        ASSERT_FALSE(clipboard().empty());
        // The first button's copy is still in the log when the second is clicked, so the newest
        // entry is the one to compare.
        EXPECT_EQ(clipboard().back(), c.copied);
        ASSERT_TRUE(notice().has_value());
        EXPECT_EQ(notice()->title, c.title);
        EXPECT_EQ(notice()->text, c.text);
        EXPECT_TRUE(overlay().is_open(ModalKind::Support)) << "the dialog stays open";
    }
    advance(300ms);
    shot("support-notice");
}

TEST_F(ViewsSupportModal, TwoClicksPlayTwoSoundsAndRestartTheNotice) {
    click("support-telegram-btn");
    advance(3s);
    // Read before the second click: a larger id afterwards proves that a new notice replaced this
    // one even though its text is the same.
    const auto first = notice()->id;
    const auto sounds = sounds_played();
    click("support-telegram-btn");
    EXPECT_EQ(sounds_played(), sounds + 1);
    EXPECT_GT(notice()->id, first);
    // This is 7 s after the first click but 4 s after the second. A notice still on its first
    // timer would have gone at 5 s.
    advance(4s);
    ASSERT_TRUE(notice().has_value());
    EXPECT_TRUE(notice()->visible) << "shown for five seconds from the second click";
    EXPECT_EQ(clipboard().size(), 2u);
}

TEST_F(ViewsSupportModal, OnlyTheBackdropAndTheCloseButtonClose) {
    const auto sounds = sounds_played();
    click("support-help");
    const auto card = canvas().bounds_of("support-card");
    ASSERT_TRUE(card.has_value());
    // A point 12 pixels inside the card's corner, clear of its controls. A click there must not
    // fall through to the backdrop and close the dialog.
    click(QPoint(static_cast<int>(card->left()) + 12, static_cast<int>(card->top()) + 12));
    EXPECT_TRUE(overlay().is_open(ModalKind::Support));
    EXPECT_EQ(sounds_played(), sounds);

    click(QPoint(40, 650));  // the backdrop, outside the card
    EXPECT_FALSE(overlay().is_open(ModalKind::Support));
    EXPECT_EQ(sounds_played(), sounds + 1);

    overlay().open(ModalKind::Support);
    settle();
    click("support-close-btn");
    EXPECT_FALSE(overlay().is_open(ModalKind::Support));
    // One sound for the backdrop and one for the button; the clicks on the help text and the bare
    // card added none.
    EXPECT_EQ(sounds_played(), sounds + 2);
    EXPECT_TRUE(clipboard().empty());
}

TEST_F(ViewsSupportModal, AHoveredButtonRisesTwoPixelsAndTheCloseCrossTurnsOrange) {
    const auto rest = canvas().bounds_of("support-telegram-btn");
    ASSERT_TRUE(rest.has_value());
    hover("support-telegram-btn");
    advance(300ms);
    const auto lifted = canvas().bounds_of("support-telegram-btn");
    ASSERT_TRUE(lifted.has_value());
    // The bounds follow the drawn position, so the two-pixel rise shows as a smaller top. The 300
    // ms before it let the hover tween finish.
    EXPECT_NEAR(lifted->top(), rest->top() - 2, 0.01);
    // The two buttons share the row equally.
    EXPECT_NEAR(canvas().bounds_of("support-discord-btn")->width(), lifted->width(), 0.01);
    shot("support-hover");
    hover("support-close-btn");
    advance(300ms);
    const auto close = canvas().bounds_of("support-close-btn");
    const auto card = canvas().bounds_of("support-card");
    ASSERT_TRUE(close && card);
    EXPECT_NEAR(close->top(), card->top() + 21, 0.01);
    EXPECT_NEAR(close->right(), card->right() - 21, 0.01);
    // The strokes of the cross meet at the button's centre, so that pixel has the colour of the
    // cross and not of the card behind it.
    const QColor cross = draw::testing::pixel_at(
        canvas().render_image(canvas().devicePixelRatioF()), close->center());
    EXPECT_GT(cross.red(), 150);
}

}  // namespace
}  // namespace zm_ui::views::testing
