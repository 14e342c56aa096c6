/*
 * Exercises the play panel through a fake backend: input arrives as clicks, hovers, key presses
 * and direct writes to the stores, and results are read from element bounds, panel values, store
 * state and rendered pixels. Commands such as sign-in stay pending until a test completes them on
 * the backend, which lets the states in between be checked. Time moves only through the canvas
 * clock, so a test must settle or advance before it reads what a change has drawn. Screenshots are
 * saved along the way.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "../draw/draw_support.h"
#include "../shell/shell_fixture.h"
#include "views/play.h"
#include "views_support.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/state/addons.h"
#include "zm_ui/state/auth.h"
#include "zm_ui/state/launch.h"
#include "zm_ui/state/skin.h"
#include "zm_ui/state/status.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;
using draw::testing::pixel_at;
using play::PlayPanel;
using play::PlayState;
using zm_ui::testing::kSignIn;

// Made before the views' fixture, which hands it to the stores.

class ViewsPlayPanel : protected FakeBackendHolder, public ViewsTest {
  protected:
    // Bases are constructed in the order they are listed, so backend_ exists when ViewsTest
    // receives it. Swapping the two bases would pass on a member that is not yet constructed.
    ViewsPlayPanel() : ViewsTest(backend_) {}

    PlayPanel& panel() { return static_cast<PlayPanel&>(root().child(Child::Play)); }
    state::auth::AuthStore& auth() { return *app().stores().auth; }
    state::launch::LaunchStore& launch() { return *app().stores().launch; }
    state::status::StatusStore& status() { return *app().stores().status; }
    // The real Qt line edit inside the nickname input, so tests can use Qt's own key events,
    // cursor and clipboard on it.
    QLineEdit& edit() { return panel().nickname_input().line_edit(); }
    float scale() const { return static_cast<float>(fixture_.canvas->devicePixelRatioF()); }
    bool shown(std::string_view id) { return canvas().bounds_of(id).has_value(); }
    // Takes a point in logical pixels and renders the whole canvas anew on each call. Tests that
    // probe many points keep one image and call pixel_at on it instead.
    QColor pixel(QPointF p) { return pixel_at(canvas().render_image(scale()), p); }

    // The panel with its nickname input, as a person sees it.
    void shot(std::string_view name) {
        // The panel must already be laid out, as the optional is dereferenced directly. Aligning
        // rounds the rectangle outwards, so fractional edges stay in the picture.
        const QRect area = canvas().bounds_of("play-panel")->toAlignedRect();
        save_screenshot(canvas().grab(area).toImage(),
                        "play-" + std::string(name) + "@" + std::to_string(int(scale())) + "x");
    }
    // Feeds one progress report into the launch store, with both percent fields set to the same
    // value.
    void progress(double percent) {
        zm_core::event::LaunchProgress r;
        r.title = "Скачивание модов";
        r.status = "Загрузка файлов";
        r.percent = r.percent_again = percent;
        r.transfer = true;
        launch().apply_progress(r);
        settle();
    }
    // Signs in by way of the account check, without the sign-in command. The name may be empty,
    // which one of the account modes relies on.
    void sign_in_as(std::string name) {
        zm_core::MinecraftProfile profile;
        profile.id = "id";
        profile.name = std::move(name);
        auth().apply_account_check(state::auth::account_of(profile));
        settle();
    }
    // A second frame by frame: tweens run out and the frames they ask for are drawn.
    void rest() {
        // 60 steps of 17 ms make 1020 ms, so a tween of up to one second has ended afterwards.
        for (int i = 0; i < 60; ++i) advance(17ms);
    }
};

// The cases form a chain: each one's enter step starts from the state the previous case left
// behind, so their order matters.
TEST_F(ViewsPlayPanel, TheButtonFollowsItsFourStates) {
    auth().set_nickname("Steve");
    settle();
    const QPointF centre = canvas().bounds_of("play-btn")->center();
    const QPointF left_edge = canvas().bounds_of("play-btn")->topLeft() + QPointF(12, 28);
    struct Case {
        const char* name;
        std::function<void()> enter;
        PlayState state;
        float opacity;
        bool start_sound;  // a click plays the start sound
    };
    const Case cases[] = {
        {"ready", [] {}, PlayState::Ready, 1.0f, true},
        {"busy",
         [this] {
             // This click is the one that starts the launch. Closing the dialog uncovers the
             // button for the pixel check while the launch itself stays busy.
             click("play-btn");
             // The button under the progress dialog, as it shows once that closes.
             overlay().close(ModalKind::Progress);
         },
         PlayState::Busy, 0.6f, false},
        {"running", [this] { launch().apply_game_running(); }, PlayState::Running, 1.0f, false},
        {"installing",
         [this] {
             // The exit ends the Running state of the case before, and only then does an addon
             // being installed decide what the button shows.
             launch().apply_game_exited();
             app().stores().addons->put_installing("shaders", 10);
         },
         PlayState::Installing, 0.6f, true},
    };
    for (const auto& c : cases) {
        c.enter();
        settle();
        rest();
        EXPECT_EQ(panel().play_state(), c.state) << c.name;
        EXPECT_FLOAT_EQ(panel().play_opacity(canvas().now()), c.opacity) << c.name;
        const QColor fill = pixel(left_edge);
        // Comparing two channels tells green from orange without fixing exact shades, so it also
        // holds for the states drawn at 0.6 opacity.
        if (c.state == PlayState::Running) {
            EXPECT_GT(fill.green(), fill.red()) << "green while the game runs";
        } else {
            EXPECT_GT(fill.red(), fill.green()) << c.name;
        }
        shot(c.name);
        if (c.state == PlayState::Ready) continue;  // its click is the next case
        // The counter runs on across the cases, so only the difference around this click counts.
        // While installing, the click still plays the start sound, yet it raises a notice and
        // opens no progress dialog.
        const auto before = sounds_played();
        click(centre.toPoint());
        EXPECT_EQ(sounds_played() - before, c.start_sound ? 1u : 0u) << c.name;
        if (c.state == PlayState::Installing) {
            ASSERT_TRUE(overlay().notice().has_value());
            EXPECT_EQ(overlay().notice()->title, "Идёт загрузка дополнений");
            EXPECT_FALSE(overlay().is_open(ModalKind::Progress));
        }
    }
}

TEST_F(ViewsPlayPanel, PlayChecksTheNicknameAndStartsTheLaunch) {
    // No nickname has been set, so the click must be refused: a message appears, the field takes
    // the focus and no launch begins.
    click("play-btn");
    EXPECT_EQ(auth().rule_message(), "Введите никнейм или войдите через Microsoft");
    EXPECT_TRUE(edit().hasFocus()) << "a refused Play puts the keys in the field";
    EXPECT_TRUE(shown("nickname-rule"));
    rest();
    // The field's border turned red.
    const QRectF field = *canvas().bounds_of("username");
    // Halfway along the top edge and 1 px down the point falls on the border, clear of the rounded
    // corners and the text.
    const QColor border = pixel(field.topLeft() + QPointF(field.width() / 2, 1));
    EXPECT_GT(border.red(), 150);
    EXPECT_LT(border.green(), 110);
    shot("rule");

    // A valid nickname lets the same click through, and the earlier message is gone.
    auth().set_nickname("Steve");
    settle();
    click("play-btn");
    EXPECT_EQ(panel().play_state(), PlayState::Busy);
    EXPECT_TRUE(overlay().is_open(ModalKind::Progress));
    EXPECT_FALSE(auth().rule_message().has_value());
}

TEST_F(ViewsPlayPanel, HoverSweepsTheLightAndProgressStartsWhereItStands) {
    auth().set_nickname("Steve");
    settle();
    hover("play-btn");
    // Read straight after the hover, before the clock moves, so this is still the position without
    // the lift.
    const QRectF at_rest = *canvas().bounds_of("play-btn");
    advance(250ms);
    // The sweep runs from -1 at rest to 1 when hovered. At 250 ms it is strictly between, and by
    // 550 ms it has arrived.
    const float mid = panel().play_sweep(canvas().now());
    EXPECT_GT(mid, -1.0f);
    EXPECT_LT(mid, 1.0f);
    shot("hover-mid");
    advance(300ms);
    EXPECT_FLOAT_EQ(panel().play_sweep(canvas().now()), 1.0f);
    EXPECT_NEAR(canvas().bounds_of("play-btn")->top(), at_rest.top() - 3, 0.01) << "lifted";
    // Leaving retraces the sweep.
    hover(QPoint(5, 5));
    advance(250ms);
    EXPECT_LT(panel().play_sweep(canvas().now()), 1.0f);
    rest();
    EXPECT_FLOAT_EQ(panel().play_sweep(canvas().now()), -1.0f);

    // Under reduce-motion the sweep jumps.
    canvas().set_reduce_motion(true);
    // The clock is not advanced between the hover and the check, so a value of 1 proves that no
    // tween ran.
    hover("play-btn");
    EXPECT_FLOAT_EQ(panel().play_sweep(canvas().now()), 1.0f);
    canvas().set_reduce_motion(false);
    hover(QPoint(5, 5));
    rest();

    click("play-btn");
    // The first report is shown as it is. The second tweens from 40 to 80, so 150 ms later the
    // value lies between them.
    progress(40);
    EXPECT_FLOAT_EQ(panel().play_progress(canvas().now()), 40.0f) << "no sweep up from 0";
    progress(80);
    advance(150ms);
    const float between = panel().play_progress(canvas().now());
    EXPECT_GT(between, 40.0f);
    EXPECT_LT(between, 80.0f);
    rest();
    EXPECT_FLOAT_EQ(panel().play_progress(canvas().now()), 80.0f);
    // The dialog would cover the button in the screenshot and in the pixel read below.
    overlay().close(ModalKind::Progress);
    settle();
    shot("busy-progress-80");
    // The fill's left part is orange over the darkened button.
    const QRectF button = *canvas().bounds_of("play-btn");
    // At 0.4 of the width the point lies well inside a fill that reaches 0.8.
    const QColor fill = pixel(button.topLeft() + QPointF(button.width() * 0.4, 28));
    EXPECT_GT(fill.red(), 150);
}

TEST_F(ViewsPlayPanel, AccountModesShowTheirButtonsBadgeAndSkin) {
    const std::vector<std::uint8_t> head(state::skin::DEFAULT_HEAD.begin(),
                                         state::skin::DEFAULT_HEAD.end());
    app().stores().skin->set_head(head);
    settle();
    ASSERT_NE(panel().skin_raster(), nullptr);
    // The raster is made in device pixels: 76 logical pixels give 76 at scale 1 and 152 at scale
    // 2.
    EXPECT_EQ(panel().skin_raster()->width(), std::lround(76 * scale()));
    EXPECT_EQ(panel().skin_raster()->height(), std::lround(76 * scale()));
    // Rounded corners: the very corner is clear, the centre opaque.
    EXPECT_EQ(qAlpha(panel().skin_raster()->pixel(0, 0)), 0);
    const int c = panel().skin_raster()->width() / 2;
    EXPECT_EQ(qAlpha(panel().skin_raster()->pixel(c, c)), 255);

    struct Mode {
        const char* name;
        std::function<void()> enter;
        bool login, logout, badge, editable;
    };
    // Before the account check has answered, neither button is shown but the field can already be
    // edited. A profile with an empty name is treated as signed out, and only a named account
    // locks the field and shows the badge.
    const Mode modes[] = {
        {"mode-a-checking", [] {}, false, false, false, true},
        {"mode-b-signed-out", [this] { auth().apply_account_check(std::nullopt); }, true, false,
         false, true},
        {"mode-b-empty-name", [this] { sign_in_as(""); }, true, false, false, true},
        {"mode-c-signed-in", [this] { sign_in_as("Notch"); }, false, true, true, false},
    };
    for (const auto& m : modes) {
        m.enter();
        rest();
        EXPECT_EQ(shown("microsoft-login-btn"), m.login) << m.name;
        EXPECT_EQ(shown("logout-btn"), m.logout) << m.name;
        EXPECT_EQ(shown("mojang-badge"), m.badge) << m.name;
        EXPECT_EQ(edit().isEnabled(), m.editable) << m.name;
        shot(m.name);
    }
    // The badge is drawn: its middle is not the field's dark fill.
    const QColor badge = pixel(canvas().bounds_of("mojang-badge")->center());
    EXPECT_GT(badge.green(), 100);
    // Logging out goes back to the signed-out mode once the core has answered.
    click("logout-btn");
    // The fake backend holds the logout until it is completed here, so the mode changes on the
    // answer and not on the click.
    backend_->complete(zm_ui::testing::kLogout, zm_core::Unit{});
    rest();
    EXPECT_TRUE(shown("microsoft-login-btn"));
    EXPECT_FALSE(shown("mojang-badge"));
}

TEST_F(ViewsPlayPanel, TheSpinnerAsksForFramesOnlyWhileItTurnsInAnActiveWindow) {
    auto& clock = *app().stores().clock;
    auth().apply_account_check(std::nullopt);
    rest();
    // An empty rate means that nobody is asking the clock for frames.
    EXPECT_FALSE(clock.running_rate().has_value());
    click("microsoft-login-btn");
    ASSERT_TRUE(auth().signing_in());
    EXPECT_TRUE(shown("login-spinner"));
    EXPECT_EQ(clock.running_rate(), 60u);
    const auto frames = canvas().frames_drawn();
    advance(500ms);
    // Half a second at 60 frames a second is about 30 frames. Asking for more than 10 leaves room
    // for how the steps fall.
    EXPECT_GT(canvas().frames_drawn(), frames + 10) << "the spinner turns";
    shot("signing-in");

    status().set_window_visible(false);
    settle();
    EXPECT_FALSE(clock.running_rate().has_value()) << "inactive window";
    status().set_window_visible(true);
    settle();
    EXPECT_EQ(clock.running_rate(), 60u);
    canvas().set_reduce_motion(true);
    // The notify gives the panel a fresh pass in which it sees the changed motion setting and asks
    // for frames, or stops asking.
    panel().notify();
    settle();
    EXPECT_FALSE(clock.running_rate().has_value()) << "reduce-motion";
    canvas().set_reduce_motion(false);
    panel().notify();
    settle();
    EXPECT_TRUE(clock.running_rate().has_value());

    zm_core::MinecraftProfile profile;
    profile.id = "id";
    profile.name = "Notch";
    // The answer has to be the full expected type, here holding the profile and not an error.
    backend_->complete(kSignIn,
                       std::expected<zm_core::MinecraftProfile, zm_core::CommandError>(profile));
    rest();
    EXPECT_FALSE(auth().signing_in());
    EXPECT_FALSE(clock.running_rate().has_value());
    EXPECT_TRUE(shown("logout-btn"));
    // Idle again: no frames at all.
    const auto idle = canvas().frames_drawn();
    // The count must not move by a single frame, which is why the rest above comes first: tweens
    // left over from signing in would still be drawing.
    advance(5s);
    EXPECT_EQ(canvas().frames_drawn(), idle);
}

TEST_F(ViewsPlayPanel, TheNicknameFieldTakesSixteenUnitsAndRefusesALongerPasteWhole) {
    click("username");
    ASSERT_TRUE(edit().hasFocus());
    // Two characters fall short of the minimum of 3, so the message shows while the store already
    // holds the text. The third character clears it.
    QTest::keyClicks(&edit(), "ab");
    settle();
    EXPECT_EQ(auth().nickname(), "ab");
    EXPECT_EQ(auth().rule_message(), "Никнейм должен быть 3-16 символов (A-Z, a-z, 0-9, _)");
    QTest::keyClicks(&edit(), "c");
    settle();
    EXPECT_FALSE(auth().rule_message().has_value());

    edit().clear();
    QTest::keyClicks(&edit(), "abcdefghijklmnopqr");  // 18 typed, 16 kept
    settle();
    EXPECT_EQ(edit().text(), "abcdefghijklmnop");
    EXPECT_EQ(auth().nickname(), "abcdefghijklmnop");

    const struct {
        QString before;
        QString pasted;
        QString after;
    } pastes[] = {
        {"Steve", "_123456789AB", "Steve_123456789AB"},  // 17 units: refused whole
        {"Steve", "_123456789A", "Steve_123456789A"},    // 16 units: taken
        {"", QString(20, u'x'), ""},
        {"ab", "жжжжжжжжжжжжжж", "abжжжжжжжжжжжжжж"},  // 16 units of Cyrillic
    };
    for (const auto& p : pastes) {
        edit().setText(p.before);
        // Moves the cursor to the end without selecting anything, so the paste appends to the text
        // and does not replace it.
        edit().end(false);
        QApplication::clipboard()->setText(p.pasted);
        edit().paste();
        settle();
        // Lengths are UTF-16 units. "Steve" plus 12 pasted units makes 17, over the limit of 16,
        // so the old text must stand with nothing cut to fit. The case of 20 units lists its
        // refused result, the empty text, directly. The Cyrillic case shows that the field limits
        // length only, while the allowed letters are left to the rule message.
        const QString expected = p.after.size() > play::kNicknameLimit ? p.before : p.after;
        EXPECT_EQ(edit().text(), expected) << p.pasted.toStdString();
    }
    edit().setText("Steve");
    // Six characters are within the allowed length, so the message can only come from the space
    // itself.
    QTest::keyClicks(&edit(), " ");
    settle();
    EXPECT_TRUE(auth().rule_message().has_value()) << "a space breaks the rule";
    shot("typed-space");
}

// Whether any pixel of the logical rectangle looks like the panel's light text.
bool has_text(const QImage& image, const QRectF& area) {
    // Steps through pixel centres one logical pixel at a time, hence the half-pixel offset. An
    // empty rectangle gives false.
    for (double y = area.top() + 0.5; y < area.bottom(); y += 1.0) {
        for (double x = area.left() + 0.5; x < area.right(); x += 1.0) {
            const QColor c = pixel_at(image, {x, y});
            // The weakest channel has to be bright, which picks out white and light grey. A strong
            // orange with almost no blue does not count as text.
            if (std::min({c.red(), c.green(), c.blue()}) > 110) return true;
        }
    }
    return false;
}

TEST_F(ViewsPlayPanel, TheNicknameRuleWrapsWithinTheColumn) {
    click("username");
    QTest::keyClicks(&edit(), "ab");
    rest();
    const auto rule = canvas().bounds_of("nickname-rule");
    ASSERT_TRUE(rule.has_value());
    EXPECT_DOUBLE_EQ(rule->height(), 36.0) << "two rows of 18";
    const QRectF section = *canvas().bounds_of("play-section");
    EXPECT_LE(rule->right(), section.right() - 25);
    // Nothing runs on into the section's padding, where it would be cut.
    const QRectF padding(section.right() - 25, rule->top(), 24, rule->height());
    EXPECT_FALSE(has_text(canvas().render_image(scale()), padding));
    shot("rule-wrapped");
}

TEST_F(ViewsPlayPanel, TheSignInButtonShowsTheFourSquaresAndATooltipInsideTheWindow) {
    auth().apply_account_check(std::nullopt);
    rest();
    const auto logo = canvas().bounds_of("login-logo");
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(logo->size(), QSizeF(18, 18));
    // Squares of 10 in 21 units, 1 apart: their middles lie at 5 and 16 units.
    const QImage image = canvas().render_image(scale());
    // 21 units are drawn across 18 px, so one unit is about 0.857 px. The middles at 5 and 16
    // units land near 4.3 and 13.7 px, far enough from the gap between the squares.
    const double unit = 18.0 / 21.0;
    const struct {
        double x, y;
        QColor colour;
    } squares[] = {{5, 5, QColor(0xF2, 0x50, 0x22)},
                   {16, 5, QColor(0x7F, 0xBA, 0x00)},
                   {5, 16, QColor(0x00, 0xA4, 0xEF)},
                   {16, 16, QColor(0xFF, 0xB9, 0x00)}};
    for (const auto& sq : squares) {
        const QColor c = pixel_at(image, logo->topLeft() + QPointF(sq.x * unit, sq.y * unit));
        EXPECT_TRUE(draw::testing::colour_near(c, sq.colour, 3)) << c.name().toStdString();
    }

    hover("microsoft-login-btn");
    // Gives the tooltip time to appear after the hover.
    advance(500ms);
    const QImage tip = canvas().render_image(scale());
    save_screenshot(tip, "play-sign-in-tooltip@" + std::to_string(int(scale())) + "x");
    // The tooltip's light background ends before the window's right edge.
    const QRectF button = *canvas().bounds_of("microsoft-login-btn");
    // A row 28 px below the button's middle, chosen to cross the tooltip.
    const double row = button.center().y() + 18 + 10;
    double rightmost = -1;
    // Scans to the window's width of 1000 and keeps the last match, so rightmost ends at the
    // tooltip's right side. It stays -1 if no pixel has the background colour.
    for (double x = button.left(); x < 1000; x += 1.0) {
        if (draw::testing::colour_near(pixel_at(tip, {x + 0.5, row}), QColor(0xf9, 0xf9, 0xf9), 1))
            rightmost = x;
    }
    ASSERT_GE(rightmost, 0) << "the tooltip is shown";
    EXPECT_LE(rightmost, 1000 - 4 - 2);
}

TEST_F(ViewsPlayPanel, TheModsFolderButtonKeepsTheGapBetweenItsIconAndLabel) {
    rest();
    const QRectF b = *canvas().bounds_of("mods-folder-btn");
    // Border 1, padding 18, icon 18, then the gap of 8.
    const QRectF gap(b.left() + 1 + 18 + 18, b.top() + 14, 8, b.height() - 28);
    EXPECT_FALSE(has_text(canvas().render_image(scale()), gap));
    shot("shortcuts");
}

TEST_F(ViewsPlayPanel, ShortcutsOpenTheirDialogsAndTheStatusCardFollowsTheServer) {
    click("settings-btn");
    EXPECT_TRUE(overlay().is_open(ModalKind::Settings));
    overlay().close(ModalKind::Settings);
    settle();  // the dialog's backdrop goes with the next frame
    click("addons-btn");
    EXPECT_TRUE(overlay().is_open(ModalKind::Addons));
    overlay().close(ModalKind::Addons);
    settle();

    // A mods folder that cannot be shown leaves its path in the clipboard first.
    click("mods-folder-btn");
    // Answers the pending folder command with a failure and the path, which leads to the message
    // box and the clipboard call checked below.
    backend_->complete(15, zm_core::FolderResult{false, "/tmp/game/mods"});
    settle();
    ASSERT_FALSE(platform_.shown_boxes.empty());
    EXPECT_EQ(platform_.shown_boxes.back().title, "Не удалось открыть папку");
    EXPECT_NE(platform_.shown_boxes.back().text.find("/tmp/game/mods"), std::string::npos);
    EXPECT_NE(std::find(platform_.calls.begin(), platform_.calls.end(), "clipboard /tmp/game/mods"),
              platform_.calls.end());

    // Looks up the bounds and renders again on each call, so every use sees the dot as it is at
    // that moment.
    const auto dot = [&] { return pixel(canvas().bounds_of("status-dot")->center()); };
    EXPECT_TRUE(draw::testing::colour_near(dot(), QColor(0x52, 0x52, 0x5b), 12));
    shot("status-checking");
    zm_core::ServerStatus online;
    online.online = true;
    // A server with nobody on it still counts as online and turns the dot green.
    online.players_online = 0u;
    status().apply_status(online);
    settle();
    advance(150ms);
    const QColor mid = dot();
    // After 150 ms the colour must not yet be within 6 of the final green. Once the tweens have
    // run out it has to be within 12.
    EXPECT_FALSE(draw::testing::colour_near(mid, QColor(0x22, 0xc5, 0x5e), 6)) << "fades";
    rest();
    EXPECT_TRUE(draw::testing::colour_near(dot(), QColor(0x22, 0xc5, 0x5e), 12));
    shot("status-online");
    // The panel published where the dot is.
    ASSERT_TRUE(root().dot_anchor()->bounds().has_value());
    // The anchor held by the root must match the drawn dot exactly, so that whatever is placed by
    // it lines up.
    EXPECT_EQ(*root().dot_anchor()->bounds(), *canvas().bounds_of("status-dot"));
}

}  // namespace
}  // namespace zm_ui::views::testing
