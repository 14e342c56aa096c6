#pragma once

#include <QObject>
#include <memory>

class QAction;
class QMenuBar;
class QWidget;

namespace zm_ui {

class AppContext;

// The action names under which the launcher's own actions are registered.
namespace zm_app {
inline constexpr const char* kHideApp = "zm_app::HideApp";
inline constexpr const char* kQuitApp = "zm_app::QuitApp";
inline constexpr const char* kMinimizeWindow = "zm_app::MinimizeWindow";
}  // namespace zm_app

// The three application actions with their keys (Cmd on macOS, Ctrl elsewhere:
// H, Q, M) and the menu bar: "Zelmora Launcher", "Правка", "Окно".
class Actions : public QObject {
  public:
    explicit Actions(AppContext& app);
    ~Actions() override;

    QAction* hide_app() const { return hide_app_; }
    QAction* quit_app() const { return quit_app_; }
    QAction* minimize_window() const { return minimize_window_; }
    QMenuBar* menu_bar() const { return menu_bar_.get(); }

    // The key bindings work in every window they are attached to, whatever has focus.
    void attach(QWidget& window) const;

  private:
    QAction* hide_app_;
    QAction* quit_app_;
    QAction* minimize_window_;
    std::unique_ptr<QMenuBar> menu_bar_;
};

// Registers the actions, their key bindings and the menus (before any window).
void install_actions(AppContext& app);

void hide_app_action(AppContext& app);
// Quits with AppQuit at any time, also while the start-up check runs.
void quit_app_action(AppContext& app);
void minimize_window_action(AppContext& app);

}  // namespace zm_ui
