#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string_view>

#include "zm_ui/platform.h"

class QAction;
class QMenuBar;
class QTranslator;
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
//
// On macOS Qt builds the application menu itself, so there is no menu of that
// name: the quit action reaches Qt's application menu through its role, Qt's own
// hide item does what the hide action does, and both carry our texts through a
// translator of Qt's application-menu strings.
class Actions : public QObject {
  public:
    explicit Actions(AppContext& app, platform::System system = platform::this_system());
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
    std::unique_ptr<QTranslator> app_menu_texts_;  // macOS only
};

// Our text for one of the strings Qt puts into the macOS application menu
// ("Hide %1", "Quit %1", ...; %1 is the application name), or none.
std::optional<QString> app_menu_text(std::string_view qt_source);

// Registers the actions, their key bindings and the menus (before any window).
void install_actions(AppContext& app);

void hide_app_action(AppContext& app);
// Quits with AppQuit once the main window has opened or the start-up check
// failed; while the check runs it does nothing.
void quit_app_action(AppContext& app);
void minimize_window_action(AppContext& app);

}  // namespace zm_ui
