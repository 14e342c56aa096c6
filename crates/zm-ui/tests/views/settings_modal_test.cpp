/*
 * Drives the settings dialog against a fake backend and a fake platform, from slider arithmetic to
 * folder dialogs. Opening begins a draft in the settings store; switches, slider and list edit
 * that draft, Save commits it and Cancel drops it. Backend calls stay pending until a test answers
 * their slot with complete(), which makes the states before and after an answer visible. A path
 * choice passes through several hands: the backend supplies chooser options, the platform returns
 * a path, and a game folder change also needs a confirmation before the backend is asked to act.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include "../shell/backend_slots.h"
#include "modals/settings.h"
#include "views_support.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/state/settings.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;
using modals::settings::SettingsModal;
using modals::settings::slider_fraction;
using modals::settings::slider_value;
using zm_core::CommandError;
using zm_core::CommandErrorCode;
using zm_core::CommandResult;
using zm_ui::testing::kSaveSettings;

// Slot numbers that tell complete() which pending backend call to answer. They have to agree with
// the backend's own numbering, or the answer goes to a different call.
constexpr int kJavaOptions = 9;
constexpr int kGameDirOptions = 10;
constexpr int kChangeGameDir = 11;
constexpr int kResetGameDir = 12;
constexpr int kOpenLauncherLogs = 16;
constexpr int kOpenGameLogs = 17;

TEST(SettingsSlider, PointerPositionsSnapToSteps) {
    struct Case {
        float x;
        std::uint32_t min, max, step;
        std::uint32_t value;
    };
    // A 224 px area at x 0: the usable run is 200 px from x 12.
    const Case cases[] = {
        {-50, 2048, 11264, 512, 2048},                                   // left of the track
        {12, 2048, 11264, 512, 2048},   {500, 2048, 11264, 512, 11264},  // right of it
        {212, 2048, 11264, 512, 11264}, {112, 2048, 32768, 1024, 17408},
        {100, 2048, 2048, 512, 2048},  // no range
    };
    // The run is 224 − 2 × 12 = 200 px. At x 112 the pointer is halfway, 2048 + 0.5 × 30720 =
    // 17408, which is exactly 15 steps of 1024 above the minimum. Positions outside the run give
    // the nearest end.
    for (const auto& c : cases) {
        EXPECT_EQ(slider_value(c.x, 0, 224, c.min, c.max, c.step), c.value) << c.x;
    }
    // A width of 24 is used up by the two 12 px insets. With no run left the minimum is returned,
    // even for a pointer far to the right.
    EXPECT_EQ(slider_value(300, 0, 24, 2048, 11264, 512), 2048u) << "an unpainted area";
    // One pixel per MB over a 9216 px run: 2303 snaps down, 2304 up.
    EXPECT_EQ(slider_value(12 + 255, 0, 9240, 2048, 11264, 512), 2048u);
    // The half step is 256, and a pointer exactly on it rounds up: 2304 becomes 2560.
    EXPECT_EQ(slider_value(12 + 256, 0, 9240, 2048, 11264, 512), 2560u);
    // A value below the minimum is held at the left end, and equal limits give 0 instead of a
    // division by zero.
    EXPECT_EQ(slider_fraction(1024, 2048, 11264), 0.0f);
    EXPECT_EQ(slider_fraction(11264, 2048, 11264), 1.0f);
    EXPECT_EQ(slider_fraction(4096, 2048, 2048), 0.0f);
}

// Made before the views, which take it.

class SettingsModalTest : public FakeBackendHolder, public ViewsTest {
  protected:
    SettingsModalTest() : ViewsTest(backend_) {}

    zm_test::FakeBackend& backend() { return *backend_; }
    state::settings::SettingsStore& settings() { return *app().stores().settings; }
    SettingsModal& modal() {
        return static_cast<SettingsModal&>(root().modals().dialog(ModalKind::Settings));
    }
    // Answers a pending call and settles, so stores and views have taken in the reply before the
    // next check. The type is deduced from the argument, so failing replies are spelled out as a
    // full std::expected.
    template <class T>
    void complete(int slot, T value) {
        backend().complete(slot, std::move(value));
        settle();
    }
    // Stands in for the settings read at startup. The memory size is a separate argument because
    // it shapes the slider and is not part of the settings.
    void load(zm_core::Settings read = {}, std::uint64_t memory = 16384) {
        settings().apply_loaded(std::move(read), memory);
        settle();
    }
    // As the play panel's settings button does.
    void open_settings() {
        // The draft is begun first, so the dialog's first frame already has values to show.
        settings().begin_edit();
        overlay().open(ModalKind::Settings);
        settle();
    }
    // Records a failure for a missing element but returns an empty rectangle, so the test goes on
    // instead of reading an empty optional.
    QRectF bounds(std::string_view id) {
        const auto b = canvas().bounds_of(id);
        EXPECT_TRUE(b.has_value()) << id;
        return b.value_or(QRectF());
    }
    void press(QPointF at) {
        QTest::mousePress(&canvas(), Qt::LeftButton, {}, at.toPoint());
        settle();
    }
    // Built by hand so that the left button counts as held while no button changes, which is what
    // a drag looks like. Points outside the canvas are fine, as a drag may leave it.
    void move_pressed(QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, canvas().mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas(), &move);
        settle();
    }
    void release(QPointF at) {
        QTest::mouseRelease(&canvas(), Qt::LeftButton, {}, at.toPoint());
        settle();
    }
    void shot(std::string_view name) {
        const int scale = static_cast<int>(canvas().devicePixelRatioF());
        save_screenshot(canvas().render_image(canvas().devicePixelRatioF()),
                        std::string(name) + "@" + std::to_string(scale) + "x");
    }
};

TEST_F(SettingsModalTest, SwitchesEditTheDraftAndRestAfterCancel) {
    load();
    open_settings();
    shot("settings");
    // This width is the baseline for the slider test, where the card widens to 760 once the memory
    // warning appears.
    EXPECT_NEAR(bounds("settings-card").width(), 759.19, 0.01) << "no warning at 4096";

    const auto before = sounds_played();
    click("sounds-enabled");
    click("terminal-bg-enabled");
    click("reopen-launcher");
    EXPECT_EQ(sounds_played(), before) << "these three are silent";
    click("auto-connect");
    // The draft has sounds switched off by now, yet this click is still heard: a draft does not
    // mute anything until it is saved.
    EXPECT_EQ(sounds_played(), before + 1);
    EXPECT_FALSE(settings().draft()->sounds_enabled);
    EXPECT_TRUE(settings().saved().sounds_enabled) << "only the draft";

    click("cancel-settings");
    EXPECT_FALSE(overlay().is_open(ModalKind::Settings));
    EXPECT_FALSE(settings().draft());
    // Cancel itself makes the second sound.
    EXPECT_EQ(sounds_played(), before + 2);
    // Reopening must render the dialog afresh, or it would still show the switches of the dropped
    // draft.
    const auto renders = modal().renders();
    open_settings();
    EXPECT_GT(modal().renders(), renders);
    // Resting at the saved value from the first frame: no knob slides back.
    const auto knob = bounds("sounds-enabled");
    // One frame later the switch must not have moved. A tween left over from the dropped draft
    // would show up here as a shifted position.
    advance(16ms);
    EXPECT_EQ(bounds("sounds-enabled"), knob);
    EXPECT_TRUE(settings().draft()->sounds_enabled);
    EXPECT_TRUE(backend().calls_of(kSaveSettings).empty());
}

TEST_F(SettingsModalTest, SaveClosesAtOnceAndShowsSavedOnReopening) {
    load();
    open_settings();
    click("sounds-enabled");
    click("terminal-bg-enabled");
    const auto before = sounds_played();
    click("save-settings");
    // The click is heard even though this very save turns the sounds off.
    EXPECT_EQ(sounds_played(), before + 1);
    EXPECT_FALSE(overlay().is_open(ModalKind::Settings));
    // Before the core answers, the interface already follows.
    EXPECT_FALSE(app().sounds()->enabled);
    EXPECT_TRUE(app().stores().background->animation_off());
    // The call is still unanswered at this point, so the two effects above cannot have come from a
    // reply.
    EXPECT_EQ(backend().pending(kSaveSettings), 1u);
    complete(kSaveSettings, CommandResult{});
    open_settings();
    shot("settings-saved");
    advance(1500ms);
    // Save without a draft still closes (and clicks; the sounds are off now).
    settings().discard_draft();
    click("save-settings");
    EXPECT_FALSE(overlay().is_open(ModalKind::Settings));
    EXPECT_EQ(backend().calls_of(kSaveSettings).size(), 1u) << "nothing to commit";
}

TEST_F(SettingsModalTest, TheSliderStoresStepsWithOneTickEach) {
    zm_core::Settings read;
    read.ram = 1024;
    // A memory size of 0 means unknown. The stored 1024 is then kept as it is, and the thumb sits
    // at the left end, 12 px inside the area.
    load(read, 0);  // unknown memory keeps 1024
    open_settings();
    const QRectF area = bounds("ram-slider");
    EXPECT_NEAR(bounds("ram-thumb").center().x(), area.left() + 12, 0.5) << "left end";
    EXPECT_EQ(settings().ram_slider().labels.size(), 4u);
    EXPECT_NEAR(bounds("settings-card").width(), 759.19, 0.01) << "never a warning";

    // Loads again under the open dialog; the second open_settings() then starts a new draft from
    // the default 4096.
    load({}, 16384);
    open_settings();
    const QRectF track = bounds("ram-track");
    const auto before = sounds_played();
    // One pixel into the track already rounds to the minimum, and the press alone starts the drag
    // without waiting for a move.
    press({track.left() + 1, track.center().y()});
    EXPECT_EQ(settings().draft()->ram, 2048u);
    EXPECT_TRUE(modal().dragging());
    move_pressed({track.left() + 2, track.center().y()});
    EXPECT_EQ(settings().draft()->ram, 2048u);
    // The drag follows only the horizontal position: y 5 is far from the track, and an x beyond
    // its end gives the maximum.
    move_pressed({track.right() + 200, 5});
    EXPECT_EQ(settings().draft()->ram, 11264u);
    move_pressed({track.right() + 300, 690});
    EXPECT_EQ(settings().draft()->ram, 11264u);
    // The press and three moves produce only two new values. Moves that land on the value already
    // held stay silent.
    EXPECT_EQ(sounds_played(), before + 2) << "4096 → 2048 → 11264: one tick per new value";
    shot("settings-warning");
    // 11264 of 16384 is high enough to bring up the warning, which also sets the card's width.
    EXPECT_NEAR(bounds("settings-card").width(), 760.0, 0.01);
    ASSERT_TRUE(canvas().bounds_of("ram-warning"));
    release({track.right() + 300, 690});
    EXPECT_FALSE(modal().dragging());
    // The button is reported as held, but the release has ended the drag, so the value must not
    // drop to the minimum.
    move_pressed({track.left() - 40, 5});
    EXPECT_EQ(settings().draft()->ram, 11264u) << "the drag has ended";

    // The thumb's tween rests: the resting dialog asks for no frame and is not
    // rendered again (the window's own background may still draw).
    advance(400ms);
    // The first 400 ms let the thumb come to rest. From then on the render count has to stand
    // still, which shows that an idle dialog does not keep asking for frames.
    const auto renders = modal().renders();
    advance(500ms);
    EXPECT_EQ(modal().renders(), renders);
}

TEST_F(SettingsModalTest, TheGraphicsListOpensHighlightsAndClosesOnAnOutsidePress) {
    zm_core::Settings read;
    read.gpu_preference = zm_core::GpuPreference::Discrete;
    load(read);
    open_settings();
    press(bounds("gpu-select").center());
    release(bounds("gpu-select").center());
    ASSERT_TRUE(modal().gpu_open());
    shot("settings-list");
    // Tells whether a row is highlighted from one pixel, 3 px in from its corner and clear of the
    // label. Rendering at scale 1 lets layout coordinates serve as image coordinates.
    const auto blue = [&](int row) {
        const QImage image = canvas().render_image(1);
        const QColor c = image.pixelColor(
            bounds("gpu-option" + std::to_string(row)).topLeft().toPoint() + QPoint(3, 3));
        return c.blue() > 180 && c.red() < 40;
    };
    // The list opens with the row of the current choice lit, here row 2 for Discrete. Hovering
    // then moves the light, so just one of the two rows is lit.
    EXPECT_TRUE(blue(2));
    hover("gpu-option0");
    EXPECT_TRUE(blue(0));
    EXPECT_FALSE(blue(2));
    hover(QPoint(5, 5));
    EXPECT_TRUE(blue(0)) << "leaving keeps the last row lit";

    // A press on Cancel only closes the list; the next one cancels.
    click("cancel-settings");
    EXPECT_FALSE(modal().gpu_open());
    EXPECT_TRUE(overlay().is_open(ModalKind::Settings));

    press(bounds("gpu-select").center());
    release(bounds("gpu-select").center());
    const auto before = sounds_played();
    click("gpu-option2");
    EXPECT_FALSE(modal().gpu_open());
    // Picking the row that is already chosen closes the list without a sound. Row 1 below is a
    // real change and plays one.
    EXPECT_EQ(sounds_played(), before) << "the row already chosen";
    press(bounds("gpu-select").center());
    release(bounds("gpu-select").center());
    click("gpu-option1");
    EXPECT_EQ(sounds_played(), before + 1);
    EXPECT_EQ(settings().draft()->gpu_preference, zm_core::GpuPreference::Integrated);

    // Deactivation closes the list and ends a drag.
    press(bounds("gpu-select").center());
    release(bounds("gpu-select").center());
    ASSERT_TRUE(modal().gpu_open());
    // Nothing is clicked here; losing the window alone has to close the list.
    app().stores().status->set_window_visible(false);
    settle();
    EXPECT_FALSE(modal().gpu_open());
    app().stores().status->set_window_visible(true);

    // Closing resets list, drag and thumb.
    press(bounds("gpu-select").center());
    release(bounds("gpu-select").center());
    // The same rule as for Cancel: the thumb lies outside the list, so this press closes the list
    // and starts no drag.
    press(bounds("ram-thumb").center());
    EXPECT_FALSE(modal().dragging()) << "the press only closed the list";
    release(bounds("ram-thumb").center());
    press(bounds("gpu-select").center());
    release(bounds("gpu-select").center());
    ASSERT_TRUE(modal().gpu_open());
    app().stores().settings->begin_edit();  // any store change re-renders; the list stays
    settle();
    EXPECT_TRUE(modal().gpu_open());
    click("gpu-option1");
    press(bounds("ram-thumb").center());
    ASSERT_TRUE(modal().dragging());
    // Closes in the middle of a drag, before any release. The reset therefore has to come from the
    // closing itself, or the next opening would start with a thumb still held and enlarged.
    modals::close_modal(app(), ModalKind::Settings);
    settle();
    EXPECT_FALSE(modal().gpu_open());
    EXPECT_FALSE(modal().dragging());
    EXPECT_FLOAT_EQ(modal().thumb_scale(canvas().now()), 1.0f);
    // Lifts the button that the last press left down.
    release({5, 5});
}

TEST_F(SettingsModalTest, PathFieldsAreReadOnlyAndFollowTheDraft) {
    zm_core::Settings read;
    read.java_path = "/opt/java/bin/java";
    load(read);
    open_settings();
    QLineEdit& java = modal().java_input().line_edit();
    EXPECT_EQ(java.text().toStdString(), "/opt/java/bin/java");
    EXPECT_EQ(modal().game_dir_input().line_edit().placeholderText().toStdString(), "По умолчанию");
    // 120 px to the left of the button's centre lies the path field, so the click reaches the
    // field and not the button.
    click(bounds("select-java-btn").center().toPoint() - QPoint(120, 0));
    EXPECT_TRUE(java.hasFocus());
    advance(250ms);  // the ring has faded in
    shot("settings-focused");
    QTest::keyClicks(&java, "xyz");
    // The clipboard is filled so that a paste would have something to insert. Select all, paste
    // and Backspace would each change an editable field.
    QGuiApplication::clipboard()->setText("pasted");
    QTest::keyClick(&java, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&java, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&java, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(java.text().toStdString(), "/opt/java/bin/java");
    EXPECT_EQ(settings().draft()->java_path, "/opt/java/bin/java");

    // Chosen, cancelled, and after the dialog closed.
    click("select-java-btn");
    // The click only asks the backend for options; the chooser opens once they arrive, and it
    // starts in the folder they name.
    complete(kJavaOptions, zm_core::FileDialogOptions{"Выберите java.exe", {}, "/opt", false});
    ASSERT_EQ(platform_.open_choosers.size(), 1u);
    EXPECT_EQ(platform_.chooser_options.back().start_folder, "/opt");
    platform_.answer_chooser("/usr/lib/jvm/bin/java");
    settle();
    EXPECT_EQ(settings().draft()->java_path, "/usr/lib/jvm/bin/java");
    EXPECT_EQ(java.text().toStdString(), "/usr/lib/jvm/bin/java");

    click("select-java-btn");
    complete(kJavaOptions, zm_core::FileDialogOptions{});
    // An empty answer means the chooser was cancelled, and the path picked before stays.
    platform_.answer_chooser(std::nullopt);
    settle();
    EXPECT_EQ(settings().draft()->java_path, "/usr/lib/jvm/bin/java");

    click("select-java-btn");
    complete(kJavaOptions, zm_core::FileDialogOptions{});
    // The chooser is still open when the dialog goes away. Its answer then finds no draft to write
    // to and must not reach the saved settings either.
    click("cancel-settings");
    EXPECT_FALSE(java.hasFocus()) << "closing takes the focus away";
    platform_.answer_chooser("/late/java");
    settle();
    EXPECT_FALSE(settings().draft());
    EXPECT_EQ(settings().saved().java_path, "/opt/java/bin/java") << "dropped";
}

TEST_F(SettingsModalTest, AGameFolderChangeActsAtOnceAfterConfirmation) {
    load();
    open_settings();
    // Declined: nothing is called.
    click("select-dir-btn");
    complete(kGameDirOptions,
             zm_core::FileDialogOptions{"Выберите папку для игры", {}, "/g", true});
    platform_.answer_chooser("/games/new");
    settle();
    // Picking a folder is not enough: the backend is called only after the confirmation, so
    // declining leaves no call behind.
    ASSERT_TRUE(overlay().pending_confirm());
    EXPECT_EQ(overlay().pending_confirm()->title, "Изменить папку игры?");
    click("confirm-cancel");
    EXPECT_TRUE(backend().calls_of(kChangeGameDir).empty());

    // Refused: the reason in a message box, nothing changes.
    struct Refusal {
        std::string message;
        std::string shown;
    };
    const Refusal refusals[] = {
        {"Новая папка совпадает со старой", "Ошибка: Новая папка совпадает со старой"},
        {"  ", "Ошибка: Не удалось изменить папку"},
    };
    // A reason made of blanks is replaced by a general text, so the box does not end after the
    // colon. The draft's folder stays empty in both cases.
    for (const auto& r : refusals) {
        click("select-dir-btn");
        complete(kGameDirOptions, zm_core::FileDialogOptions{});
        platform_.answer_chooser("/games/new");
        settle();
        click("confirm-ok");
        CommandError error = CommandError::make(CommandErrorCode::InvalidInput, r.message);
        error.display = r.message;
        complete(kChangeGameDir, std::expected<std::string, CommandError>(std::unexpected(error)));
        ASSERT_FALSE(platform_.shown_boxes.empty());
        EXPECT_EQ(platform_.shown_boxes.back().text, r.shown);
        EXPECT_EQ(platform_.shown_boxes.back().title, "Zelmora Launcher");
        EXPECT_EQ(settings().draft()->game_dir, "");
    }

    click("select-dir-btn");
    complete(kGameDirOptions, zm_core::FileDialogOptions{});
    platform_.answer_chooser("/games/new");
    settle();
    click("confirm-ok");
    // The chosen path goes to the backend as the first argument; saving the dialog is not needed
    // for that.
    EXPECT_EQ(backend().calls_of(kChangeGameDir).back().args,
              (std::vector<std::string>{"/games/new", "true"}));
    complete(kChangeGameDir, std::expected<std::string, CommandError>("/old"));
    // The reply carries "/old", yet the field shows the folder that was picked.
    EXPECT_EQ(modal().game_dir_input().line_edit().text().toStdString(), "/games/new");
    click("cancel-settings");
    // The change is written to the saved settings as soon as the backend agrees. Cancel drops only
    // the draft, so it cannot undo the move.
    EXPECT_EQ(settings().saved().game_dir, "/games/new") << "survives Cancel";
}

TEST_F(SettingsModalTest, AResetThatFailsKeepsTheFolder) {
    zm_core::Settings read;
    read.game_dir = "/games/zm";
    load(read);
    open_settings();
    click("reset-dir-btn");
    EXPECT_EQ(overlay().pending_confirm()->title, "Сбросить папку игры?");
    click("confirm-ok");
    using Reset = std::expected<std::optional<std::string>, CommandError>;
    complete(
        kResetGameDir,
        Reset(std::unexpected(CommandError::make(CommandErrorCode::AccessDenied, "read-only"))));
    EXPECT_EQ(platform_.shown_boxes.back().text, "Ошибка: read-only");
    // Saved settings and draft are checked separately, because a reset acts on both and a refusal
    // has to leave both alone.
    EXPECT_EQ(settings().saved().game_dir, "/games/zm");
    EXPECT_EQ(settings().draft()->game_dir, "/games/zm");

    click("reset-dir-btn");
    click("confirm-ok");
    // The reply names the previous folder, but an empty path is what gets stored and shown, which
    // the field presents as the default.
    complete(kResetGameDir, Reset(std::optional<std::string>("/games/zm")));
    EXPECT_EQ(settings().saved().game_dir, "");
    EXPECT_EQ(modal().game_dir_input().line_edit().text().toStdString(), "");
}

TEST_F(SettingsModalTest, ALogFolderThatWillNotOpenCopiesItsPath) {
    load();
    open_settings();
    click("open-game-logs-btn");
    // A false result comes with the path that could not be opened. The path goes to the clipboard,
    // and the warning box tells the user so.
    complete(kOpenGameLogs, zm_core::FolderResult{false, "/games/zm/logs"});
    EXPECT_EQ(platform_.calls.back(), "clipboard /games/zm/logs");
    ASSERT_FALSE(platform_.shown_boxes.empty());
    const auto box = platform_.shown_boxes.back();
    EXPECT_EQ(box.title, "Не удалось открыть папку");
    EXPECT_TRUE(box.warning);
    EXPECT_EQ(box.text,
              "Не удалось открыть папку в файловом менеджере.\n\nПуть скопирован в буфер "
              "обмена:\n/games/zm/logs");
    click("open-logs-btn");
    complete(kOpenLauncherLogs, zm_core::FolderResult{true, ""});
    // The count is still the one box from the failure above, so a folder that opens does so
    // without a message.
    EXPECT_EQ(platform_.shown_boxes.size(), 1u);
    EXPECT_TRUE(overlay().is_open(ModalKind::Settings));
}

}  // namespace
}  // namespace zm_ui::views::testing
