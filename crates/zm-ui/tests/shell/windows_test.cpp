/*
 * Checks the running shell's windows, menus and quit path: what hiding, showing and closing send
 * to the core, and which platform calls follow. The window tests begin after a finished online
 * start-up with no timers pending, so a timer seen later comes from the test's own steps. Quitting
 * goes through one request that keeps its first reason and ends the application when the core
 * answers or three seconds pass. The menu and window-flag tests pass the system in, so both the
 * Linux and macOS rules are checked on one machine.
 */
#include "zm_ui/windows.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "actions.h"
#include "shell_fixture.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/main_window.h"
#include "zm_ui/run.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
using zm_core::ShutdownReason;

// A started shell whose start-up check has finished online.
class WindowsTest : public ShellTest {
  protected:
    // Starts the shell and then brings it to rest. The steps matter because several parts own
    // timers: the background animation, the account check, the splash and the canvas. Each has to
    // be stopped or run out before the pending count can be zero.
    void SetUp() override {
        RunEnvironment env;
        env.backend = backend_;
        start(app(), std::move(env));
        backend_->complete(kRunStartup, zm_core::StartupOutcome{});
        settle();
        ASSERT_NE(main(), nullptr);
        // The drifting glow keeps the clock's timer armed; these tests count
        // the shell's own timers.
        app().stores().background->set_animation_off(true);
        // The account check answers: its 30 s limit is off the clock.
        backend_->complete(kCurrentAccount, std::optional<zm_core::CurrentAccount>{});
        advance(windows::kSplashCloseDelay);  // the splash timer is through
        // The main window's canvas lets go of its kept pictures once it has
        // drawn nothing for a while (a window-system event may draw late).
        auto* window = dynamic_cast<MainWindow*>(main());
        ASSERT_NE(window, nullptr);
        // Bounded to ten trim periods, so a canvas that never comes to rest fails the check below
        // instead of looping forever.
        for (int i = 0; i < 10 && window->root()->trim_pending(); ++i) {
            advance(draw::Canvas::kTrimPeriod);
        }
        ASSERT_EQ(time_.pending(), 0u);
    }

    // Null while no main window exists, as after a hide in reopen mode.
    QWidget* main() { return app().windows().main; }
};

TEST_F(WindowsTest, HideShowAndVisibilityReachTheCoreInOrder) {
    // set_visible plays the part of the window system reporting a change, while hide_main_window
    // and show_main_window are the application's own requests. The core receives 0 for visible, 1
    // for covered and 2 for hidden.
    platform_.set_visible(*main(), true);   // first on screen: 0
    platform_.set_visible(*main(), false);  // covered or minimised: 1
    platform_.set_visible(*main(), true);   // back: 0
    windows::hide_main_window(app());       // 2, and the application hides
    windows::hide_main_window(app());       // once only
    platform_.set_visible(*main(), false);  // while hidden nothing is sent
    windows::show_main_window(app());       // 0, and it comes forward
    platform_.set_visible(*main(), true);
    // The last two zeros come from show_main_window and from the visibility report after it; equal
    // states in a row are not merged.
    EXPECT_EQ(window_states(), (std::vector<std::string>{"0", "1", "0", "2", "0", "0"}));
    // Two hide requests were made, but the second found the window already hidden.
    EXPECT_EQ(platform_.count("hide_app"), 1);
    // A lower bound, since the number of activations is not what this test fixes.
    EXPECT_GE(platform_.count("activate_window main-window"), 2);
    EXPECT_TRUE(app().stores().status->window_visible());
}

TEST_F(WindowsTest, VisibilityFollowsIntoTheStatusAndBackgroundStores) {
    platform_.set_visible(*main(), false);
    EXPECT_FALSE(app().stores().status->window_visible());
    // The background store keeps the opposite flag, so the two must change together.
    EXPECT_TRUE(app().stores().background->window_inactive());
    platform_.set_visible(*main(), true);
    EXPECT_TRUE(app().stores().status->window_visible());
    EXPECT_FALSE(app().stores().background->window_inactive());
}

TEST_F(WindowsTest, QuitWaitsAtMostThreeSecondsForTheCore) {
    windows::request_quit(app(), ShutdownReason::WindowClosed);
    // The first request fixes the reason; a second one sends nothing to the core and does not
    // restart the limit.
    windows::request_quit(app(), ShutdownReason::AppQuit);  // ignored
    EXPECT_EQ(shutdowns(), (std::vector<std::string>{"WindowClosed"}));
    // 2999 ms is still within the limit, and the next millisecond ends the application without an
    // answer.
    advance(2999ms);
    EXPECT_EQ(platform_.count("terminate_app"), 0);
    advance(1ms);
    EXPECT_EQ(platform_.count("terminate_app"), 1);
    // The answer arrives after the limit already ended the application, and it must not end it a
    // second time.
    backend_->complete(kShutdown, zm_core::Unit{});  // too late: nothing more happens
    advance(5s);
    EXPECT_EQ(platform_.count("terminate_app"), 1);
}

TEST_F(WindowsTest, QuitEndsAsSoonAsTheCoreHasShutDown) {
    windows::request_quit(app(), ShutdownReason::AppQuit);
    advance(200ms);
    backend_->complete(kShutdown, zm_core::Unit{});
    settle();
    EXPECT_EQ(platform_.count("terminate_app"), 1);
    // The early answer also has to remove the three-second timer.
    EXPECT_EQ(time_.pending(), 0u);
}

TEST_F(WindowsTest, ClosingTheMainWindowQuitsButTheWindowStays) {
    // QWidget::close returns false when the close event is refused. The close counts as a quit
    // request and the window stays until the application ends.
    EXPECT_FALSE(main()->close());
    settle();
    EXPECT_EQ(shutdowns(), (std::vector<std::string>{"WindowClosed"}));
    ASSERT_NE(main(), nullptr);
    EXPECT_TRUE(main()->isVisible());
    // Once quitting, a close goes through.
    EXPECT_TRUE(main()->close());
}

TEST_F(WindowsTest, ACoreQuitAfterTheCloseButtonKeepsTheFirstReason) {
    main()->close();
    // The core may ask to quit as well; as one is already under way, only "WindowClosed" is sent.
    backend_->push_event(zm_core::event::WindowCommand{zm_core::WindowAction::Quit});
    settle();
    EXPECT_EQ(shutdowns(), (std::vector<std::string>{"WindowClosed"}));
}

TEST_F(WindowsTest, SmokeReopenClosesOnHideAndReopensWithTheSameBounds) {
    // In this mode hiding closes the main window and keeps its geometry, and showing opens a new
    // window from it.
    app().windows().smoke_reopen = true;
    main()->move(120, 80);
    const QRect before = main()->geometry();
    windows::hide_main_window(app());
    settle();
    // Gone completely, so the later show has to build a new window and cannot just reveal the old
    // one.
    EXPECT_EQ(main(), nullptr);
    ASSERT_TRUE(app().windows().kept_bounds);
    EXPECT_EQ(platform_.count("hide_app"), 0);
    windows::show_main_window(app());
    ASSERT_NE(main(), nullptr);
    EXPECT_EQ(main()->geometry(), before);
    // The kept bounds are used up by the reopening, so they cannot affect a later one.
    EXPECT_FALSE(app().windows().kept_bounds);
}

TEST_F(WindowsTest, ActionsActOnTheMainWindowAndTheApplication) {
    Actions& actions = *app().actions();
    EXPECT_EQ(actions.quit_app()->objectName(), "zm_app::QuitApp");
    EXPECT_EQ(actions.quit_app()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(actions.hide_app()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_EQ(actions.minimize_window()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    // Qt handles a shortcut through the widgets an action was added to, so the action has to be on
    // the window for Ctrl+Q to work there.
    EXPECT_TRUE(main()->actions().contains(actions.quit_app()));

    actions.minimize_window()->trigger();
    actions.hide_app()->trigger();
    EXPECT_EQ(platform_.count("minimise main-window"), 1);
    EXPECT_EQ(platform_.count("hide_app"), 1);

    QStringList menus;
    for (QAction* menu : actions.menu_bar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"Zelmora Launcher", "Правка", "Окно"}));
}

TEST_F(WindowsTest, EditMenuWorksOnTheFocusedInputOnly) {
    // A child of the main window on the stack; it is destroyed at the end of the test, before its
    // parent, and so leaves the parent's child list by itself.
    QLineEdit input(main());
    input.setText("Steve");
    input.show();
    QAction* select_all = nullptr;
    for (QAction* menu : app().actions()->menu_bar()->actions()) {
        if (menu->text() != "Правка") continue;
        for (QAction* item : menu->menu()->actions()) {
            if (item->text() == "Выбрать все") select_all = item;
        }
    }
    ASSERT_NE(select_all, nullptr);
    select_all->trigger();  // no focus: inert
    EXPECT_FALSE(input.hasSelectedText());
    // A widget becomes the application's focus widget only in the active window, so the window is
    // activated before setFocus().
    QApplication::setActiveWindow(main());
    input.setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), &input);
    select_all->trigger();
    EXPECT_EQ(input.selectedText(), "Steve");
}

using ActionsTest = ShellTest;

// Returns the first top-level menu with exactly this title, or null, so callers check the result
// before using it.
QMenu* menu_named(const Actions& actions, const QString& title) {
    for (QAction* menu : actions.menu_bar()->actions()) {
        if (menu->text() == title) return menu->menu();
    }
    return nullptr;
}

TEST_F(ActionsTest, EachSystemGetsItsMenusWithRolesAndTheStandardEditKeys) {
    using platform::System;
    struct Case {
        System system;
        QStringList menus;
    };
    for (const Case& c : {Case{System::Linux, {"Zelmora Launcher", "Правка", "Окно"}},
                          Case{System::MacOS, {"Правка", "Окно"}}}) {
        const auto name = c.system == System::MacOS ? "macOS" : "Linux";
        // Built anew for each system and destroyed at the end of the round, which the translator
        // check after the loop relies on.
        Actions actions(app(), c.system);
        QStringList menus;
        for (QAction* menu : actions.menu_bar()->actions()) menus << menu->text();
        EXPECT_EQ(menus, c.menus) << name << ": Qt builds the macOS application menu itself";

        EXPECT_EQ(actions.hide_app()->text(), "Скрыть Zelmora Launcher");
        EXPECT_EQ(actions.quit_app()->text(), "Завершить Zelmora Launcher");
        EXPECT_EQ(actions.quit_app()->menuRole(), QAction::QuitRole) << name;
        EXPECT_EQ(actions.minimize_window()->menuRole(), QAction::NoRole) << name;
        bool quit_in_a_menu = false;
        // An action can be attached to windows as well as menus, so the owners are searched for at
        // least one QMenu.
        for (QObject* owner : actions.quit_app()->associatedObjects()) {
            quit_in_a_menu |= qobject_cast<QMenu*>(owner) != nullptr;
        }
        EXPECT_TRUE(quit_in_a_menu) << name << ": a role only counts for an item of the menu bar";

        const struct {
            const char* text;
            QKeySequence::StandardKey key;
        } edits[] = {
            {"Отменить", QKeySequence::Undo},  {"Повторить", QKeySequence::Redo},
            {"Вырезать", QKeySequence::Cut},   {"Копировать", QKeySequence::Copy},
            {"Вставить", QKeySequence::Paste}, {"Выбрать все", QKeySequence::SelectAll},
        };
        QMenu* edit = menu_named(actions, "Правка");
        ASSERT_NE(edit, nullptr) << name;
        std::vector<QAction*> items;
        for (QAction* item : edit->actions()) {
            // Leaves out separators and items with a special menu role, so that what remains can
            // be compared with edits one by one and in order.
            if (!item->isSeparator() && item->menuRole() == QAction::NoRole) items.push_back(item);
        }
        ASSERT_EQ(items.size(), std::size(edits)) << name;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->text(), edits[i].text) << name;
            // Without this, an action with no shortcuts would pass the next check on a system
            // where the standard key has no binding.
            EXPECT_FALSE(items[i]->shortcut().isEmpty()) << edits[i].text;
            // Compares the whole list, since a standard key can have more than one binding.
            EXPECT_EQ(items[i]->shortcuts(), QKeySequence::keyBindings(edits[i].key))
                << edits[i].text;
        }
        QMenu* window = menu_named(actions, "Окно");
        ASSERT_NE(window, nullptr) << name;
        EXPECT_EQ(window->actions(), QList<QAction*>{actions.minimize_window()});

        // Qt's own application-menu items in our words, while the macOS menus exist.
        const auto qt_item = [](const char* source) {
            return QCoreApplication::translate("MAC_APPLICATION_MENU", source)
                .arg(QStringLiteral("Zelmora Launcher"));
        };
        if (c.system == System::MacOS) {
            EXPECT_EQ(qt_item("Hide %1"), "Скрыть Zelmora Launcher");
            EXPECT_EQ(qt_item("Quit %1"), "Завершить Zelmora Launcher");
        } else {
            EXPECT_EQ(qt_item("Quit %1"), "Quit Zelmora Launcher");
        }
    }
    // The last round was the macOS one, so getting the source text back shows that destroying
    // Actions removed its translator.
    EXPECT_EQ(QCoreApplication::translate("MAC_APPLICATION_MENU", "Hide %1"), "Hide %1")
        << "the translator goes with the menus";
    // Texts without wording of their own give no value, which is different from an empty one.
    EXPECT_EQ(app_menu_text("Preferences..."), std::nullopt);
}

TEST(WindowFlagsTest, TheSplashHasNoTitleBarOnEitherSystem) {
    using platform::System;
    using platform::WindowKind;
    const struct {
        WindowKind kind;
        System system;
        Qt::WindowType type;
        bool frameless;
    } cases[] = {
        {WindowKind::Splash, System::Linux, Qt::Window, true},
        {WindowKind::Splash, System::MacOS, Qt::Tool, true},  // a panel, not a document window
        {WindowKind::Main, System::Linux, Qt::Window, true},
        {WindowKind::Main, System::MacOS, Qt::Window,
         false},  // the system's title bar, see-through
    };
    for (const auto& c : cases) {
        const Qt::WindowFlags flags = platform::window_flags(c.kind, c.system);
        const auto name = std::string(c.kind == WindowKind::Splash ? "splash " : "main ") +
                          (c.system == System::MacOS ? "macOS" : "Linux");
        // The window type is a field of several bits, and Qt::Tool contains the Qt::Window bit, so
        // the masked value is compared as a whole instead of testing one flag.
        EXPECT_EQ(static_cast<int>(flags & Qt::WindowType_Mask), static_cast<int>(c.type)) << name;
        EXPECT_EQ(flags.testFlag(Qt::FramelessWindowHint), c.frameless) << name;
        EXPECT_FALSE(flags.testFlag(Qt::WindowTitleHint)) << name;
    }

    // This system's seam puts them on the windows.
    const auto system = platform::make_system_platform();
    for (const WindowKind kind : {WindowKind::Splash, WindowKind::Main}) {
        // A new window for each kind, so flags from the first cannot carry over to the second.
        QWidget window;
        system->style_window(window, kind);
        const Qt::WindowFlags wanted = platform::window_flags(kind, platform::this_system());
        EXPECT_EQ(static_cast<int>(window.windowType()), (wanted & Qt::WindowType_Mask).toInt());
        EXPECT_EQ(window.windowFlags().testFlag(Qt::FramelessWindowHint),
                  wanted.testFlag(Qt::FramelessWindowHint));
    }
}

TEST_F(WindowsTest, MinimiseWithoutAMainWindowDoesNothing) {
    app().windows().smoke_reopen = true;
    // Closes the window because reopen mode is on, which leaves the minimise action with nothing
    // to act on.
    windows::hide_main_window(app());
    app().actions()->minimize_window()->trigger();
    EXPECT_EQ(platform_.count("minimise main-window"), 0);
}

}  // namespace
}  // namespace zm_ui::testing
