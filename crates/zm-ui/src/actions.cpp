#include "zm_ui/actions.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "zm_ui/app_context.h"
#include "zm_ui/windows.h"

namespace zm_ui {

namespace {

enum class Edit { Undo, Redo, Cut, Copy, Paste, SelectAll };

// The edit menu acts on the focused text input, and on nothing otherwise.
void edit_focused(Edit command) {
    auto* input = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (input == nullptr) return;
    switch (command) {
        case Edit::Undo:
            input->undo();
            break;
        case Edit::Redo:
            input->redo();
            break;
        case Edit::Cut:
            input->cut();
            break;
        case Edit::Copy:
            input->copy();
            break;
        case Edit::Paste:
            input->paste();
            break;
        case Edit::SelectAll:
            input->selectAll();
            break;
    }
}

QAction* app_action(QObject* parent, const char* name, const QString& text, QKeyCombination key) {
    auto* action = new QAction(text, parent);
    action->setObjectName(QString::fromUtf8(name));
    action->setShortcut(QKeySequence(key));
    // No key context: the binding holds in every window with any focus.
    action->setShortcutContext(Qt::ApplicationShortcut);
    action->setMenuRole(QAction::NoRole);
    return action;
}

}  // namespace

Actions::Actions(AppContext& app)
    : hide_app_(app_action(this, zm_app::kHideApp, QStringLiteral("Скрыть Zelmora Launcher"),
                           Qt::CTRL | Qt::Key_H)),
      quit_app_(app_action(this, zm_app::kQuitApp, QStringLiteral("Завершить Zelmora Launcher"),
                           Qt::CTRL | Qt::Key_Q)),
      minimize_window_(app_action(this, zm_app::kMinimizeWindow, QStringLiteral("Свернуть"),
                                  Qt::CTRL | Qt::Key_M)),
      menu_bar_(std::make_unique<QMenuBar>(nullptr)) {
    // The system's own quit item (the macOS application menu) runs this action.
    quit_app_->setMenuRole(QAction::QuitRole);
    connect(hide_app_, &QAction::triggered, this, [&app] { hide_app_action(app); });
    connect(quit_app_, &QAction::triggered, this, [&app] { quit_app_action(app); });
    connect(minimize_window_, &QAction::triggered, this, [&app] { minimize_window_action(app); });

    QMenu* launcher = menu_bar_->addMenu(QStringLiteral("Zelmora Launcher"));
    launcher->addAction(hide_app_);
    launcher->addSeparator();
    launcher->addAction(quit_app_);

    QMenu* edit = menu_bar_->addMenu(QStringLiteral("Правка"));
    const std::pair<QString, Edit> edits[] = {
        {QStringLiteral("Отменить"), Edit::Undo},  {QStringLiteral("Повторить"), Edit::Redo},
        {QStringLiteral("Вырезать"), Edit::Cut},   {QStringLiteral("Копировать"), Edit::Copy},
        {QStringLiteral("Вставить"), Edit::Paste}, {QStringLiteral("Выбрать все"), Edit::SelectAll},
    };
    for (const auto& [text, command] : edits) {
        // The inputs bind their own editing keys; these items carry none.
        QAction* item = edit->addAction(text);
        item->setMenuRole(QAction::NoRole);
        connect(item, &QAction::triggered, this, [command] { edit_focused(command); });
        if (command == Edit::Redo) edit->addSeparator();
    }

    QMenu* window = menu_bar_->addMenu(QStringLiteral("Окно"));
    window->addAction(minimize_window_);
}

Actions::~Actions() = default;

void Actions::attach(QWidget& window) const {
    window.addAction(hide_app_);
    window.addAction(quit_app_);
    window.addAction(minimize_window_);
}

void install_actions(AppContext& app) {
    app.set_actions(std::make_unique<Actions>(app));
}

void hide_app_action(AppContext& app) {
    app.platform().hide_app();
}

void quit_app_action(AppContext& app) {
    windows::request_quit(app, zm_core::ShutdownReason::AppQuit);
}

void minimize_window_action(AppContext& app) {
    windows::minimize_main_window(app);
}

}  // namespace zm_ui
