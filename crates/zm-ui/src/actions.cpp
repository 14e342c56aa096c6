#include "actions.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTranslator>
#include <QWidget>
#include <cstring>

#include "zm_ui/app_context.h"
#include "zm_ui/state/splash.h"
#include "zm_ui/texts.h"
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

// Gives Qt's macOS application menu our texts. Qt looks its strings up under
// these two contexts.
class AppMenuTranslator : public QTranslator {
  public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char*, int) const override {
        if (context == nullptr || source == nullptr) return {};
        if (std::strcmp(context, "MAC_APPLICATION_MENU") != 0 &&
            std::strcmp(context, "QMenuBar") != 0) {
            return {};
        }
        return app_menu_text(source).value_or(QString());
    }
};

}  // namespace

std::optional<QString> app_menu_text(std::string_view qt_source) {
    static constexpr std::pair<std::string_view, const char*> kTexts[] = {
        {"Hide %1", texts::kAppMenuHide},           {"Quit %1", texts::kAppMenuQuit},
        {"Hide Others", texts::kAppMenuHideOthers}, {"Show All", texts::kAppMenuShowAll},
        {"Services", texts::kAppMenuServices},
    };
    for (const auto& [source, text] : kTexts) {
        if (source == qt_source) return QString::fromUtf8(text);
    }
    return std::nullopt;
}

Actions::Actions(AppContext& app, platform::System system)
    : hide_app_(app_action(this, zm_app::kHideApp, QString::fromUtf8(texts::kHideApp),
                           Qt::CTRL | Qt::Key_H)),
      quit_app_(app_action(this, zm_app::kQuitApp, QString::fromUtf8(texts::kQuitApp),
                           Qt::CTRL | Qt::Key_Q)),
      minimize_window_(app_action(this, zm_app::kMinimizeWindow,
                                  QString::fromUtf8(texts::kMinimize), Qt::CTRL | Qt::Key_M)),
      menu_bar_(std::make_unique<QMenuBar>(nullptr)) {
    // The system's own quit item (the macOS application menu) runs this action.
    quit_app_->setMenuRole(QAction::QuitRole);
    connect(hide_app_, &QAction::triggered, this, [&app] { hide_app_action(app); });
    connect(quit_app_, &QAction::triggered, this, [&app] { quit_app_action(app); });
    connect(minimize_window_, &QAction::triggered, this, [&app] { minimize_window_action(app); });

    if (system == platform::System::MacOS) {
        // Installed before the menu bar exists, so Qt's first build of the
        // application menu already has our texts.
        app_menu_texts_ = std::make_unique<AppMenuTranslator>();
        QCoreApplication::installTranslator(app_menu_texts_.get());
    } else {
        QMenu* launcher = menu_bar_->addMenu(QString::fromUtf8(texts::kLauncherMenu));
        launcher->addAction(hide_app_);
        launcher->addSeparator();
        launcher->addAction(quit_app_);
    }

    QMenu* edit = menu_bar_->addMenu(QString::fromUtf8(texts::kEditMenu));
    // Qt merges a role's item into its application menu and leaves no trace here.
    if (system == platform::System::MacOS) edit->addAction(quit_app_);
    const struct {
        QString text;
        Edit command;
        QKeySequence::StandardKey key;
    } edits[] = {
        {QString::fromUtf8(texts::kUndo), Edit::Undo, QKeySequence::Undo},
        {QString::fromUtf8(texts::kRedo), Edit::Redo, QKeySequence::Redo},
        {QString::fromUtf8(texts::kCut), Edit::Cut, QKeySequence::Cut},
        {QString::fromUtf8(texts::kCopy), Edit::Copy, QKeySequence::Copy},
        {QString::fromUtf8(texts::kPaste), Edit::Paste, QKeySequence::Paste},
        {QString::fromUtf8(texts::kSelectAll), Edit::SelectAll, QKeySequence::SelectAll},
    };
    for (const auto& [text, command, key] : edits) {
        QAction* item = edit->addAction(text);
        item->setMenuRole(QAction::NoRole);
        // The system's keys for the command, shown in the menu and routed as edit
        // commands on macOS; the inputs keep binding their own editing keys.
        item->setShortcuts(key);
        connect(item, &QAction::triggered, this, [command] { edit_focused(command); });
        if (command == Edit::Redo) edit->addSeparator();
    }

    QMenu* window = menu_bar_->addMenu(QString::fromUtf8(texts::kWindowMenu));
    window->addAction(minimize_window_);
}

Actions::~Actions() {
    if (app_menu_texts_) QCoreApplication::removeTranslator(app_menu_texts_.get());
}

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
    // While the start-up check runs the quit command is ignored; a fatal
    // start-up error or an opened main window lets it through.
    const bool failed =
        app.has_stores() && app.stores().splash && app.stores().splash->critical_error();
    if (failed || app.windows().main_opened)
        windows::request_quit(app, zm_core::ShutdownReason::AppQuit);
}

void minimize_window_action(AppContext& app) {
    windows::minimize_main_window(app);
}

}  // namespace zm_ui
