/*
 * Drives stacked dialogs with clicks and key presses, then checks which stay open, who received
 * the input and what was heard. The overlay store holds the open kinds, and the modal layer draws
 * them in a fixed rank. Most stacking tests put simple cards in place of the dialogs, while the
 * confirm tests use the actual confirm card. Escape follows one path: a registered close action
 * comes first, then a dialog's dismiss handler, then the topmost dialog that can be closed, and if
 * none of them takes the key it goes on to the focused widget.
 */
#include <QLineEdit>
#include <QTest>

#include "draw/widgets.h"
#include "views_support.h"

namespace zm_ui::views::testing {
namespace {

using draw::testing::pixel_at;
using std::chrono::milliseconds;

using ViewsModalLayerTest = ViewsTest;

TEST_F(ViewsModalLayerTest, HigherKindsCoverLowerOnesWhateverTheOpeningOrder) {
    std::vector<std::string> clicks;
    // The page behind is white, so its lightness of 255 drops with each backdrop, and it writes
    // clicks that reach it into `clicks`.
    root().replace_child(Child::Play, std::make_unique<Probe>("play", Qt::white, clicks));
    stand_in(ModalKind::Settings, 600);
    stand_in(ModalKind::Uninstall, 300);
    open({ModalKind::Uninstall, ModalKind::Settings});
    // Opened as uninstall then settings, yet listed the other way round: the order follows the
    // kind, lowest first.
    EXPECT_EQ(open_kinds(), (std::vector<ModalKind>{ModalKind::Settings, ModalKind::Uninstall}));
    const QPointF content(700, 600);  // off both cards
    const int under_two = pixel_at(canvas().scene(), content).lightness();

    // The uninstall backdrop lies above the settings card: a click on the part
    // of that card outside the uninstall card closes the uninstall dialog only.
    const QRectF settings = *canvas().bounds_of("settings-card");
    // A 600 px card sticks out on both sides of a 300 px one, so 20 px from its left edge is on
    // the settings card and off the uninstall card.
    const QPoint on_settings(static_cast<int>(settings.left()) + 20,
                             static_cast<int>(settings.center().y()));
    click(on_settings);
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Settings});
    const int under_one = pixel_at(canvas().scene(), content).lightness();
    EXPECT_GT(under_one, under_two + 20) << "each backdrop darkens the screen once more";
    click(on_settings);  // now the card itself: it keeps the click
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Settings});
    // A corner of the window, off the card: the backdrop takes the click and closes the dialog.
    click(QPoint(5, 690));
    EXPECT_TRUE(open_kinds().empty());
    EXPECT_EQ(canvas().bounds_of("modal-settings"), std::nullopt) << "gone on the next frame";
    EXPECT_EQ(pixel_at(canvas().scene(), content).lightness(), 255);
    EXPECT_TRUE(clicks.empty()) << "the content saw none of it";
}

TEST_F(ViewsModalLayerTest, EscapeClosesOnlyTheTopmostClosableDialog) {
    using K = ModalKind;
    // The fields up to `settings_list_open` set the scene and the rest describe the result. Their
    // defaults stand for the usual outcome: key used, no action run, list closed.
    struct Case {
        const char* name;
        std::vector<K> open;
        bool uninstall_running = false;
        bool close_action = false;
        bool settings_list_open = false;
        // After one Escape:
        std::vector<K> left;
        bool consumed = true;
        bool action_ran = false;
        bool list_open_after = false;
    };
    // Two dialogs resist Escape in different ways. Progress is passed over, so settings below it
    // closes; a running uninstall uses up the key, so settings stays. An open settings list goes
    // first even under a confirm dialog: the list closes and both dialogs remain.
    const Case cases[] = {
        {"changelog over add-ons", {K::Addons, K::Changelog}, false, false, false, {K::Addons}},
        {"then add-ons", {K::Addons}, false, false, false, {}},
        {"only progress", {K::Progress}, false, false, false, {K::Progress}, false},
        {"progress is skipped", {K::Settings, K::Progress}, false, false, false, {K::Progress}},
        {"uninstall running",
         {K::Settings, K::Uninstall},
         true,
         false,
         false,
         {K::Settings, K::Uninstall}},
        {"uninstall idle", {K::Settings, K::Uninstall}, false, false, false, {K::Settings}},
        {"close action first",
         {K::Addons, K::Changelog},
         false,
         true,
         false,
         {K::Addons, K::Changelog},
         true,
         true},
        {"settings list", {K::Settings}, false, false, true, {K::Settings}},
        {"settings list under confirm",
         {K::Settings, K::Confirm},
         false,
         false,
         true,
         {K::Settings, K::Confirm}},
        {"confirm over settings", {K::Settings, K::Confirm}, false, false, false, {K::Settings}},
        {"image viewer", {K::ImageViewer}, false, false, false, {}},
        {"nothing open", {}, false, false, false, {}, false},
    };
    auto& settings = stand_in(K::Settings, 600);
    // Returning true means the handler has used the Escape and no dialog closes. False lets the
    // normal closing go on.
    root().modals().set_dismiss_handler(K::Settings, [&settings](draw::Canvas&) {
        if (!settings.list_open) return false;
        settings.list_open = false;
        settings.notify();
        return true;
    });
    for (const K kind : {K::Uninstall, K::Addons, K::ImageViewer, K::Changelog}) {
        stand_in(kind, 400);
    }
    // The false marks this kind as one that can't be closed by the user, which the progress rows
    // depend on.
    stand_in(K::Progress, 400, false);
    KeySpy spy(canvas());
    for (const Case& c : cases) {
        // The cases share one fixture, and some leave dialogs open on purpose, such as the two
        // under the close action. Without this they would show up in the next row's result.
        for (const K kind : open_kinds()) overlay().close(kind);
        overlay().set_uninstall_running(c.uninstall_running);
        overlay().set_viewer_url("https://example.org/a.png");
        settings.list_open = c.settings_list_open;
        bool action_ran = false;
        if (c.close_action) overlay().set_close_callback([&action_ran] { action_ran = true; });
        open(c.open);
        // Cleared after the dialogs are open, so that just the coming Escape is counted.
        spy.keys.clear();

        press_escape();
        EXPECT_EQ(open_kinds(), c.left) << c.name;
        // The spy sits on the canvas: a key that the modal layer used doesn't get there, so an
        // empty list means consumed.
        EXPECT_EQ(spy.keys.empty(), c.consumed) << c.name;
        EXPECT_EQ(action_ran, c.action_ran) << c.name;
        EXPECT_EQ(settings.list_open, c.list_open_after) << c.name;
        // The action is dropped once it has run. That also matters to this loop, since it refers
        // to a local variable of the finished round.
        EXPECT_FALSE(overlay().has_close_callback()) << c.name;
        if (c.name == std::string_view("image viewer")) {
            EXPECT_EQ(overlay().viewer_url(), std::nullopt);
        }
    }
    EXPECT_EQ(sounds_played(), 0u) << "closing plays no sound";
}

TEST_F(ViewsModalLayerTest, EscapeIsSeenBeforeTheFocusedInput) {
    std::vector<std::string> clicks;
    auto panel = std::make_unique<InputPanel>(canvas(), clicks);
    // Taken before the panel is moved into the root. Ownership passes on but the object stays
    // where it is, so the reference holds.
    QLineEdit& edit = panel->input.line_edit();
    root().replace_child(Child::Play, std::move(panel));
    settle();
    edit.setFocus();
    settle();
    ASSERT_TRUE(edit.hasFocus());
    KeySpy spy(edit);

    bool ran = false;
    overlay().set_close_callback([&ran] { ran = true; });
    press_escape();
    // The input has the focus, yet the action gets the key first and the input sees nothing of it.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(spy.keys.empty()) << "the close action used the key";

    press_escape();  // nothing to dismiss: the input has it
    EXPECT_EQ(spy.keys, std::vector<int>{Qt::Key_Escape});
}

TEST_F(ViewsModalLayerTest, EscapeTellsTheOverlaysObserversBeforeTheCloseActionRuns) {
    stand_in(ModalKind::Changelog, 400);
    open({ModalKind::Changelog});
    QObject observer;
    int notified = 0;
    // Connected after the dialog is open, so opening it isn't counted. The local observer ends the
    // connection when the test does.
    QObject::connect(&overlay(), &Store::changed, &observer, [&notified] { ++notified; });
    // Starts at -1 so that an action that did not run can't pass for one that saw no notification.
    int seen_by_action = -1;
    overlay().set_close_callback([&] { seen_by_action = notified; });

    press_escape();
    EXPECT_EQ(seen_by_action, 1) << "notified once, before the action ran";
    EXPECT_EQ(notified, 1);
    // The action used up this Escape, so the dialog is still there for the next one.
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Changelog});

    press_escape();  // no action left: the dialog closes, one more notification
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(open_kinds().empty());
}

TEST_F(ViewsModalLayerTest, ADialogCoversTheInputsBelowIt) {
    std::vector<std::string> clicks;
    auto panel = std::make_unique<InputPanel>(canvas(), clicks);
    draw::TextInput& input = panel->input;
    root().replace_child(Child::Play, std::move(panel));
    settle();
    input.line_edit().setFocus();
    settle();
    ASSERT_TRUE(input.line_edit().isVisible());

    overlay().confirm("Сбросить папку игры?", "Будет использована папка по умолчанию.", "Сбросить",
                      "Отмена");
    settle();
    EXPECT_TRUE(input.covered());
    // A line edit is a widget of its own and not painted by the canvas, so a dialog can't simply
    // be drawn over it: it has to be hidden.
    EXPECT_FALSE(input.line_edit().isVisible());
    EXPECT_FALSE(input.line_edit().hasFocus());
    // The hidden input must give up the focus, and the canvas has to receive it, or the next
    // Escape would not arrive.
    EXPECT_TRUE(canvas().hasFocus()) << "Escape still reaches the root";

    press_escape();
    EXPECT_FALSE(input.covered());
    EXPECT_TRUE(input.line_edit().isVisible());
}

TEST_F(ViewsModalLayerTest, CloseModalRunsEachKindsCleanUp) {
    overlay().set_viewer_url("https://example.org/a.png");
    open({ModalKind::ImageViewer, ModalKind::Uninstall});
    modals::close_modal(app(), ModalKind::ImageViewer);
    EXPECT_EQ(overlay().viewer_url(), std::nullopt);

    overlay().set_uninstall_running(true);
    modals::close_modal(app(), ModalKind::Uninstall);
    // The request is refused while the uninstall runs. The same call succeeds as soon as the flag
    // is off.
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Uninstall});
    overlay().set_uninstall_running(false);  // a failed uninstall
    modals::close_modal(app(), ModalKind::Uninstall);
    EXPECT_TRUE(open_kinds().empty());
}

using ViewsConfirmTest = ViewsTest;

TEST_F(ViewsConfirmTest, OnlyTheConfirmButtonAnswersTrue) {
    enum class How { Ok, Cancel, Backdrop, Escape, NewerRequest };
    // Clicks on a button or the backdrop play one sound; Escape and being replaced by a newer
    // request play none.
    const struct {
        How how;
        bool answer;
        std::size_t sounds;
    } cases[] = {
        {How::Ok, true, 1},      {How::Cancel, false, 1},       {How::Backdrop, false, 1},
        {How::Escape, false, 0}, {How::NewerRequest, false, 0},
    };
    for (const auto& c : cases) {
        const std::size_t sounds_before = sounds_played();
        std::optional<bool> answer;
        overlay()
            .confirm("Удалить?", "Файлы будут удалены.", "Удалить", "Отмена")
            .then([](auto work) { work(); }, [&answer](bool a) { answer = a; });
        settle();
        // A click inside the card but off the buttons answers nothing.
        const QRectF card = *canvas().bounds_of("confirm-card");
        // 12 px below the card's top edge is above the buttons. If the card let the click through
        // to the backdrop, the request would be answered false here.
        click(QPoint(static_cast<int>(card.center().x()), static_cast<int>(card.top()) + 12));
        ASSERT_FALSE(answer.has_value());
        switch (c.how) {
            case How::Ok:
                click("confirm-ok");
                break;
            case How::Cancel:
                click("confirm-cancel");
                break;
            case How::Backdrop:
                click(QPoint(10, 10));
                break;
            case How::Escape:
                press_escape();
                break;
            case How::NewerRequest:
                // One request can be pending at a time: the new one answers the old one with false
                // and takes its place.
                overlay().confirm("Ещё?", "", "Да", "Нет");
                break;
        }
        settle();
        // Stops the test before the answer is read, as reading an empty optional is undefined.
        ASSERT_TRUE(answer.has_value()) << static_cast<int>(c.how);
        EXPECT_EQ(*answer, c.answer) << static_cast<int>(c.how);
        EXPECT_EQ(sounds_played() - sounds_before, c.sounds) << static_cast<int>(c.how);
        if (c.how == How::NewerRequest) {
            EXPECT_EQ(overlay().pending_confirm()->title, "Ещё?");
            // The newer request is still open in this case and would otherwise carry over into the
            // check below.
            overlay().close(ModalKind::Confirm);
            settle();
        }
        EXPECT_TRUE(open_kinds().empty()) << static_cast<int>(c.how);
    }
}

TEST_F(ViewsConfirmTest, CardAndButtonsSitWhereTheyShould) {
    overlay().confirm("Сменить папку игры?",
                      "Файлы игры будут перенесены в новую папку, а старая папка будет удалена.",
                      "Сменить", "Отмена");
    settle();
    const QRectF card = *canvas().bounds_of("confirm-card");
    const QRectF cancel = *canvas().bounds_of("confirm-cancel");
    const QRectF ok = *canvas().bounds_of("confirm-ok");
    EXPECT_EQ(card.width(), 440);
    EXPECT_NEAR(card.center().x(), 500, 0.5);
    // (700 - 1) / 2 + 1 = 350.5: the padding takes one pixel from the top and the card is centred
    // in what is left.
    EXPECT_NEAR(card.center().y(), 350.5, 0.5) << "centred below a 1 px top padding";
    EXPECT_EQ(cancel.width(), ok.width());
    EXPECT_EQ(ok.left() - cancel.right(), 12);
    EXPECT_EQ(cancel.left(), card.left() + 33);
    EXPECT_EQ(*canvas().bounds_of("confirm-overlay"), QRectF(0, 0, 1000, 700));

    hover("confirm-ok");
    // Lets the button's hover state come to rest before the pictures are taken.
    advance(milliseconds(300));
    for (const qreal scale : {1.0, 2.0}) {
        save_screenshot(canvas().render_image(scale),
                        scale == 1.0 ? "confirm-dialog-x1" : "confirm-dialog-x2");
    }
}

TEST(ViewsDialogPartsTest, TitleLineHeightRoundsEachProductHalfAwayFromZero) {
    // No single rounded factor fits these rows: 100 → 128 needs about 1.28, which would turn 18
    // into 23 instead of 22. The height is a sum whose parts are rounded before they are added.
    const struct {
        float size;
        float line;
    } cases[] = {{18, 22}, {20, 25}, {13, 17}, {100, 128}};
    for (const auto& c : cases) {
        EXPECT_EQ(draw::title_line_height(c.size), c.line) << c.size;
    }
}

TEST_F(ViewsConfirmTest, HeadingWithoutSubtitleHasNoGapUnderTheTitle) {
    // Lays the header out on its own, with a width but no height, so the result is the height of
    // its content and the number of its direct children.
    const auto heading = [&](std::optional<draw::Subtitle> subtitle) {
        draw::Element e =
            draw::modal_header("Настройки", std::move(subtitle), 20, 374, 28, canvas());
        e.id("heading").absolute().w(draw::px(374));
        draw::TextSystem text;
        const auto tree = draw::layout_tree(*e.node(), QRectF(0, 0, 1000, 700), {}, text, {});
        return std::make_pair(tree.bounds.height(), tree.children.size());
    };
    // A title of size 20 has a 25 px line, as in the table above. One child shows that a missing
    // subtitle leaves no empty element behind, which could bring a gap with it.
    EXPECT_EQ(heading(std::nullopt), std::make_pair(25.0, std::size_t{1}));
    // Title 25 + 6, then one 20 px row of subtitle.
    EXPECT_EQ(heading(draw::Subtitle{"Коротко", 20}), std::make_pair(51.0, std::size_t{2}));
}

}  // namespace
}  // namespace zm_ui::views::testing
