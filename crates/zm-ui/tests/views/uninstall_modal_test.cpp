/*
 * Runs the uninstall dialog inside the whole root view while a fake backend plays the core, so the
 * test decides when an uninstall ends and how. A click on the dialog's button records a call in
 * the fake and locks the dialog; the call stays pending until the fixture completes it with an
 * error, which unlocks the dialog and fills its status. The wording of that status is also tested
 * on its own, without a canvas.
 */
#include <gtest/gtest.h>

#include "../shell/backend_slots.h"
#include "draw/colour.h"
#include "modals/uninstall.h"
#include "theme.h"
#include "views_support.h"
#include "zm_test/fake_backend.h"
#include "zm_test/log_capture.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;
using zm_core::CommandError;
using zm_core::CommandErrorCode;
using zm_core::CommandResult;

// The number under which the fake backend records the uninstall call and later completes it.
constexpr int kUninstall = 13;

// A base class rather than a member of the test: bases are built in the order they are listed, so
// the backend exists before ViewsTest's constructor takes it. Listed second, it would be passed on
// unconstructed.
struct UninstallBackend {
    std::shared_ptr<zm_test::FakeBackend> backend_ = std::make_shared<zm_test::FakeBackend>();
};

class UninstallModalTest : public UninstallBackend, public ViewsTest {
  protected:
    UninstallModalTest() : ViewsTest(backend_) {}

    // Ends the pending uninstall with an error. An empty display makes the dialog fall back to the
    // message.
    void fail(std::string message, std::string display) {
        CommandError error = CommandError::make(CommandErrorCode::AccessDenied, message);
        error.display = std::move(display);
        backend_->complete(kUninstall, CommandResult(std::unexpected(error)));
        settle();
    }
    std::string status_text() {
        // The cast is unchecked, so this works only while the real dialog is in the slot, not a
        // StandInDialog.
        const auto& status = static_cast<modals::uninstall::UninstallModal&>(
                                 root().modals().dialog(ModalKind::Uninstall))
                                 .status();
        return status.value_or("");
    }
    void shot(std::string_view name) {
        // The scale becomes part of the file name: at a ratio of 2, "uninstall" is saved as
        // "uninstall@2x". A fractional ratio is cut to its whole part.
        const int scale = static_cast<int>(canvas().devicePixelRatioF());
        save_screenshot(canvas().render_image(canvas().devicePixelRatioF()),
                        std::string(name) + "@" + std::to_string(scale) + "x");
    }
};

TEST(UninstallStatus, FailureTexts) {
    // A display text that is not blank wins and keeps its own spaces, hence two spaces after the
    // colon in the first row. A blank one gives way to the message, and two blank ones to a fixed
    // text.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"io", " Нет доступа ", "Ошибка:  Нет доступа "},
        {"io failed", "  ", "Ошибка: io failed"},
        {" ", "\t", "Ошибка: не удалось удалить"},
    };
    for (const auto& [message, display, shown] : cases) {
        CommandError error = CommandError::make(CommandErrorCode::Internal, message);
        error.display = display;
        EXPECT_EQ(modals::uninstall::failure_status(error), shown);
    }
}

TEST_F(UninstallModalTest, RunningLocksTheDialogAndAFailureUnlocksIt) {
    // Drops lines logged earlier, so that the wait for the failure line below cannot match an old
    // one.
    zm_test::LogCapture::instance().clear();
    open({ModalKind::Settings, ModalKind::Uninstall});
    shot("uninstall");
    hover("uninstall-all-btn");
    advance(300ms);
    shot("uninstall-hovered");
    // Later counts are relative to this one: one more for the uninstall click, still one after the
    // two locked buttons, two after the backdrop.
    const auto before = sounds_played();
    click("uninstall-all-btn");
    EXPECT_EQ(sounds_played(), before + 1);
    EXPECT_TRUE(overlay().uninstall_running());
    EXPECT_EQ(backend_->calls_of(kUninstall).back().args, std::vector<std::string>{"1"});
    shot("uninstall-busy");

    // Inert and silent; the backdrop clicks and stays; Escape is kept.
    click("uninstall-keep-btn");
    click("uninstall-cancel-btn");
    EXPECT_EQ(sounds_played(), before + 1);
    EXPECT_EQ(backend_->calls_of(kUninstall).size(), 1u);
    click(QPoint(10, 690));
    EXPECT_EQ(sounds_played(), before + 2);
    press_escape();
    // The lock holds against a direct call too, not just against the mouse and the keyboard.
    modals::close_modal(app(), ModalKind::Uninstall);
    settle();
    EXPECT_EQ(open_kinds(), (std::vector<ModalKind>{ModalKind::Settings, ModalKind::Uninstall}));
    // Opening again (as the settings button does) keeps the lock.
    overlay().open(ModalKind::Uninstall);
    EXPECT_TRUE(overlay().uninstall_running());

    // The dimmed title is flattened onto #141414, not transparent.
    const QImage image = canvas().render_image(1);
    // The image is rendered at a ratio of 1, so the canvas coordinates of the button are also
    // pixel coordinates in it.
    const QRectF keep = *canvas().bounds_of("uninstall-keep-btn");
    const QColor expected =
        draw::Rgb::over(theme::kText, theme::kDimmedBase, 0.5f).hsla().to_qcolor();
    bool found = false;
    // Searches a small window inside the button, since the exact place of a glyph's pixels depends
    // on the font. One pixel within the tolerance is enough and ends both loops.
    for (int x = static_cast<int>(keep.left()) + 18; x < keep.left() + 120 && !found; ++x)
        for (int y = static_cast<int>(keep.top()) + 16; y < keep.top() + 36 && !found; ++y)
            found = draw::testing::colour_near(image.pixelColor(x, y), expected, 10);
    EXPECT_TRUE(found) << "the dimmed title's colour is in the title row";

    fail("disk busy", "");
    EXPECT_FALSE(overlay().uninstall_running());
    EXPECT_EQ(status_text(), "Ошибка: disk busy");
    EXPECT_FALSE(
        zm_test::LogCapture::instance().wait_for("[UI] Uninstall failed: disk busy").empty());
    EXPECT_EQ(platform_.count("terminate_app"), 0) << "no quit";
    shot("uninstall-failed");

    // Unlocked: the cancel button closes, and reopening shows no status.
    click("uninstall-cancel-btn");
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Settings});
    overlay().open(ModalKind::Uninstall);
    settle();
    EXPECT_EQ(status_text(), "");
    EXPECT_FALSE(canvas().bounds_of("uninstall-status"));
}

TEST_F(UninstallModalTest, TheSettingsButtonOpensItOverTheSettings) {
    // Starts an edit before any dialog opens, so that there is a draft which closing the upper
    // dialog could lose.
    app().stores().settings->apply_loaded({}, 16384);
    app().stores().settings->begin_edit();
    open({ModalKind::Settings});
    click("uninstall-btn");
    EXPECT_EQ(open_kinds(), (std::vector<ModalKind>{ModalKind::Settings, ModalKind::Uninstall}));
    click(QPoint(10, 690));  // the backdrop, beside the card
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Settings});
    EXPECT_TRUE(app().stores().settings->draft()) << "the settings draft is intact";
}

}  // namespace
}  // namespace zm_ui::views::testing
