#include "zm_ui/windows.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "shell_fixture.h"
#include "zm_ui/actions.h"
#include "zm_ui/run.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
using zm_core::ShutdownReason;

// A started shell whose start-up check has finished online.
class WindowsTest : public ShellTest {
  protected:
    void SetUp() override {
        RunEnvironment env;
        env.backend = backend_;
        start(app(), std::move(env));
        backend_->complete(kRunStartup, zm_core::StartupOutcome{});
        settle();
        ASSERT_NE(main(), nullptr);
        advance(windows::kSplashCloseDelay);  // the splash timer is through
        ASSERT_EQ(time_.pending(), 0u);
    }

    QWidget* main() { return app().windows().main; }
};

TEST_F(WindowsTest, HideShowAndVisibilityReachTheCoreInOrder) {
    platform_.set_visible(*main(), true);   // first on screen: 0
    platform_.set_visible(*main(), false);  // covered or minimised: 1
    platform_.set_visible(*main(), true);   // back: 0
    windows::hide_main_window(app());       // 2, and the application hides
    windows::hide_main_window(app());       // once only
    platform_.set_visible(*main(), false);  // while hidden nothing is sent
    windows::show_main_window(app());       // 0, and it comes forward
    platform_.set_visible(*main(), true);
    EXPECT_EQ(window_states(), (std::vector<std::string>{"0", "1", "0", "2", "0", "0"}));
    EXPECT_EQ(platform_.count("hide_app"), 1);
    EXPECT_GE(platform_.count("activate_window main-window"), 2);
    EXPECT_TRUE(app().stores().status->window_visible());
}

TEST_F(WindowsTest, VisibilityFollowsIntoTheStatusAndBackgroundStores) {
    platform_.set_visible(*main(), false);
    EXPECT_FALSE(app().stores().status->window_visible());
    EXPECT_TRUE(app().stores().background->window_inactive());
    platform_.set_visible(*main(), true);
    EXPECT_TRUE(app().stores().status->window_visible());
    EXPECT_FALSE(app().stores().background->window_inactive());
}

TEST_F(WindowsTest, QuitWaitsAtMostThreeSecondsForTheCore) {
    windows::request_quit(app(), ShutdownReason::WindowClosed);
    windows::request_quit(app(), ShutdownReason::AppQuit);  // ignored
    EXPECT_EQ(shutdowns(), (std::vector<std::string>{"WindowClosed"}));
    advance(2999ms);
    EXPECT_EQ(platform_.count("terminate_app"), 0);
    advance(1ms);
    EXPECT_EQ(platform_.count("terminate_app"), 1);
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
    EXPECT_EQ(time_.pending(), 0u);
}

TEST_F(WindowsTest, ClosingTheMainWindowQuitsButTheWindowStays) {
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
    backend_->push_event(zm_core::event::WindowCommand{zm_core::WindowAction::Quit});
    settle();
    EXPECT_EQ(shutdowns(), (std::vector<std::string>{"WindowClosed"}));
}

TEST_F(WindowsTest, SmokeReopenClosesOnHideAndReopensWithTheSameBounds) {
    app().windows().smoke_reopen = true;
    main()->move(120, 80);
    const QRect before = main()->geometry();
    windows::hide_main_window(app());
    settle();
    EXPECT_EQ(main(), nullptr);
    ASSERT_TRUE(app().windows().kept_bounds);
    EXPECT_EQ(platform_.count("hide_app"), 0);
    windows::show_main_window(app());
    ASSERT_NE(main(), nullptr);
    EXPECT_EQ(main()->geometry(), before);
    EXPECT_FALSE(app().windows().kept_bounds);
}

TEST_F(WindowsTest, ActionsActOnTheMainWindowAndTheApplication) {
    Actions& actions = *app().actions();
    EXPECT_EQ(actions.quit_app()->objectName(), "zm_app::QuitApp");
    EXPECT_EQ(actions.quit_app()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(actions.hide_app()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_EQ(actions.minimize_window()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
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
    QApplication::setActiveWindow(main());
    input.setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), &input);
    select_all->trigger();
    EXPECT_EQ(input.selectedText(), "Steve");
}

TEST_F(WindowsTest, MinimiseWithoutAMainWindowDoesNothing) {
    app().windows().smoke_reopen = true;
    windows::hide_main_window(app());
    app().actions()->minimize_window()->trigger();
    EXPECT_EQ(platform_.count("minimise main-window"), 0);
}

}  // namespace
}  // namespace zm_ui::testing
