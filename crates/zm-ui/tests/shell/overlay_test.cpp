/*
 * Tests the overlay store, which holds the open modals, the pending confirmation, the short notice
 * and the crash report. The fixture creates the stores without starting the shell and counts
 * change signals, so tests can also check that an operation without effect stays silent. Timed
 * behaviour runs on the virtual clock: `advance` moves it and settles the queue, which lets the
 * tests check the last millisecond before a phase changes and the change itself.
 */
#include "zm_ui/state/overlay.h"

#include "modals/confirm.h"
#include "shell_fixture.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
using state::overlay::ModalKind;
using state::overlay::OverlayStore;

class OverlayTest : public ShellTest {
  protected:
    void SetUp() override {
        // The stores must exist before the overlay can be connected to.
        with_stores();
        QObject::connect(&overlay(), &Store::changed, [this] { ++notified_; });
    }

    OverlayStore& overlay() { return *app().stores().overlay; }

    // The notice as "<text>:<visible>", or "none".
    std::string notice() {
        const auto& n = overlay().notice();
        return n ? n->text + (n->visible ? ":shown" : ":hidden") : "none";
    }

    int notified_ = 0;
};

TEST_F(OverlayTest, ModalsAreOrderedByKindAndOpeningTwiceChangesNothing) {
    overlay().open(ModalKind::Confirm);
    overlay().open(ModalKind::Settings);
    overlay().open(ModalKind::Progress);
    EXPECT_EQ(notified_, 3);
    overlay().open(ModalKind::Settings);
    EXPECT_EQ(notified_, 3);
    EXPECT_EQ(overlay().open_modals(),
              (std::set{ModalKind::Settings, ModalKind::Progress, ModalKind::Confirm}));
    // The set is sorted by the order of the enum, not by opening: Settings comes first although
    // Confirm was opened before it.
    EXPECT_EQ(*overlay().open_modals().begin(), ModalKind::Settings);

    overlay().close(ModalKind::Settings);
    EXPECT_FALSE(overlay().is_open(ModalKind::Settings));
    EXPECT_EQ(notified_, 4);
}

TEST_F(OverlayTest, ClosingDiscardsTheCloseCallbackWithoutRunningIt) {
    bool ran = false;
    overlay().open(ModalKind::Support);
    overlay().set_close_callback([&ran] { ran = true; });
    overlay().close(ModalKind::Changelog);  // not open: the callback stays
    EXPECT_TRUE(overlay().has_close_callback());
    overlay().close(ModalKind::Support);
    EXPECT_FALSE(overlay().has_close_callback());
    EXPECT_FALSE(ran);
}

TEST_F(OverlayTest, ConfirmationIsAnsweredOnceAndNeverDroppedUnanswered) {
    auto first = overlay().confirm("Сменить папку?", "t1", "Да", "Нет");
    EXPECT_TRUE(overlay().is_open(ModalKind::Confirm));
    // Only one request can be pending, so this one takes the place of the first, whose answer
    // becomes false instead of being left open.
    auto second = overlay().confirm("Сбросить?", "t2", "Да", "Отмена");
    EXPECT_TRUE(first.is_ready()) << "a newer request answers the older one";
    EXPECT_FALSE(second.is_ready());
    EXPECT_EQ(overlay().pending_confirm()->title, "Сбросить?");
    EXPECT_EQ(overlay().pending_confirm()->cancel_label, "Отмена");

    // Closing another kind leaves the request pending and notifies nobody.
    const int before = notified_;
    overlay().close(ModalKind::Settings);
    EXPECT_EQ(notified_, before);
    EXPECT_TRUE(overlay().pending_confirm());

    // Both start as the opposite of the expected answer, so a callback that never ran would fail
    // the checks.
    bool first_answer = true;
    bool second_answer = false;
    // The first argument runs the continuation in place, so the answer is delivered without the
    // event loop.
    first.then([](auto work) { work(); }, [&](bool a) { first_answer = a; });
    second.then([](auto work) { work(); }, [&](bool a) { second_answer = a; });
    overlay().answer_pending(true);
    overlay().answer_pending(false);  // nothing pending any more
    EXPECT_FALSE(first_answer);
    EXPECT_TRUE(second_answer);
    EXPECT_FALSE(overlay().pending_confirm());
    EXPECT_FALSE(overlay().is_open(ModalKind::Confirm));
}

TEST_F(OverlayTest, ClosingTheConfirmationAnswersFalse) {
    auto answer = overlay().confirm("t", "x", "Да", "Нет");
    overlay().close(ModalKind::Confirm);
    // Starts as true so that only a delivered false passes.
    bool got = true;
    answer.then([](auto work) { work(); }, [&](bool a) { got = a; });
    EXPECT_FALSE(got);
    EXPECT_FALSE(overlay().pending_confirm());
}

TEST_F(OverlayTest, AnsweringWithoutARequestOnlyClosesTheDialog) {
    overlay().open(ModalKind::Confirm);
    // Here the dialog is open but no request was made, so there is nothing to answer and closing
    // it is the whole effect.
    modals::confirm::answer_confirm(&overlay(), {}, true);
    EXPECT_FALSE(overlay().is_open(ModalKind::Confirm));
}

TEST_F(OverlayTest, NoticeRunsItsTimedPhases) {
    struct Case {
        std::uint64_t duration_ms;
        std::chrono::milliseconds hidden_at;  // from showing
    };
    // The notice turns visible 10 ms after it is shown, hides when its duration ends but not
    // before those 10 ms, and is removed 300 ms after hiding. A duration of 3500 is visible from
    // 10 to 3500 ms and gone at 3800; durations of 0 and 5 are never seen as shown and are gone at
    // 310.
    for (const Case c : {Case{0, 10ms}, Case{5, 10ms}, Case{3500, 3500ms}}) {
        overlay().show_notice("Готово", "n", c.duration_ms);
        EXPECT_EQ(notice(), "n:hidden");
        advance(9ms);
        EXPECT_EQ(notice(), "n:hidden");
        advance(1ms);
        if (c.hidden_at > 10ms) {
            EXPECT_EQ(notice(), "n:shown") << c.duration_ms;
            // The clock already stands at 10 ms, so this stops one millisecond before hiding: 10 +
            // 3489 = 3499.
            advance(c.hidden_at - 10ms - 1ms);
            EXPECT_EQ(notice(), "n:shown") << c.duration_ms;
            advance(1ms);
        }
        EXPECT_EQ(notice(), "n:hidden") << c.duration_ms;
        advance(299ms);
        EXPECT_EQ(notice(), "n:hidden") << c.duration_ms;
        advance(1ms);
        EXPECT_EQ(notice(), "none") << c.duration_ms;
    }
}

TEST_F(OverlayTest, ANewerNoticeReplacesTheOlderAndOnlyItsTimerCounts) {
    overlay().show_notice("A", "first", 3500);
    advance(1s);
    EXPECT_EQ(notice(), "first:shown");
    overlay().show_notice("B", "second", 3500);
    EXPECT_EQ(overlay().notice()->id, 2u);
    EXPECT_EQ(notice(), "second:hidden");
    advance(10ms);
    EXPECT_EQ(notice(), "second:shown");
    // The clock now stands at 3500 ms from the first notice but only 2500 ms from the second,
    // which was shown at 1000 and so hides at 4500.
    advance(2490ms);  // where the first notice's timer would have hidden it
    EXPECT_EQ(notice(), "second:shown");
    advance(999ms);
    EXPECT_EQ(notice(), "second:shown");
    advance(1ms);
    EXPECT_EQ(notice(), "second:hidden");
    advance(300ms);
    EXPECT_EQ(notice(), "none");
    // The replaced notice must leave no timer behind either.
    EXPECT_EQ(time_.pending(), 0u);
}

TEST_F(OverlayTest, CrashReportShowsForTenSeconds) {
    // The returned handle is kept until the backend has answered and the check reports that it is
    // done.
    auto check = state::overlay::check_last_crash(app());
    backend_->complete(kTakeLastCrash, std::optional<std::string>("java.lang.OutOfMemoryError"));
    settle();
    EXPECT_TRUE(check.done());
    EXPECT_EQ(overlay().crash_text(), "java.lang.OutOfMemoryError");
    advance(9999ms);
    EXPECT_TRUE(overlay().crash_text());
    advance(1ms);
    EXPECT_FALSE(overlay().crash_text());

    // A newer report restarts the time; the close button ends it at once.
    overlay().show_crash("first");
    advance(5s);
    overlay().show_crash("second");
    // Fourteen seconds after the first report but only nine after the second: a timer left from
    // the first would have cleared the text by now.
    advance(9s);
    EXPECT_EQ(overlay().crash_text(), "second");
    overlay().dismiss_crash();
    EXPECT_FALSE(overlay().crash_text());
    // Dismissing also has to cancel the timer, not just clear the text.
    EXPECT_EQ(time_.pending(), 0u);
}

TEST_F(OverlayTest, NoCrashReportShowsNothing) {
    auto check = state::overlay::check_last_crash(app());
    backend_->complete(kTakeLastCrash, std::optional<std::string>());
    settle();
    EXPECT_TRUE(check.done());
    EXPECT_FALSE(overlay().crash_text());
    // An absent report must not even signal a change.
    EXPECT_EQ(notified_, 0);
}

}  // namespace
}  // namespace zm_ui::testing
