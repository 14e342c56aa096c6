/*
 * Implements the platform seam for Linux on top of Qt, and loads fontconfig ahead of Qt. Hiding
 * the application remembers which windows it took off screen, and activating it shows those again.
 * A watcher attached to a window turns Qt's events into visibility reports. Message boxes and path
 * choosers do not block: they return at once and answer later through a callback from the event
 * loop.
 */
#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <vector>

#include "platform_qt.h"
#include "zm_rt/unique_function.h"
#include "zm_ui/platform.h"

namespace zm_ui::platform {

namespace {

// Follows one window's on-screen state through Qt's show, hide, minimise and
// expose events and reports only changes.
class VisibilityWatcher : public QObject {
  public:
    VisibilityWatcher(QWidget& window, std::function<void(bool)> changed)
        : QObject(&window), window_(&window), changed_(std::move(changed)) {
        window.winId();  // the native window, whose expose events tell what is on screen
        window.installEventFilter(this);
        // Expose events go to the QWindow and not to the widget, so the filter has to sit on both.
        if (window.windowHandle() != nullptr) window.windowHandle()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::WindowStateChange:
            case QEvent::Expose:
                report();
                break;
            default:
                break;
        }
        // False passes the event on to the window; the watcher only listens.
        return false;
    }

  private:
    void report() {
        // The pointer is null once the widget is destroyed, and an event that still arrives then
        // is ignored.
        if (!window_) return;
        const auto* handle = window_->windowHandle();
        const bool visible = window_->isVisible() && !window_->isMinimized() && handle != nullptr &&
                             handle->isExposed();
        if (last_ == visible) return;
        // Stored before the callback runs, so an event raised from inside it is compared with the
        // new state and the same change is not reported twice.
        last_ = visible;
        changed_(visible);
    }

    QPointer<QWidget> window_;
    std::function<void(bool)> changed_;
    bool last_ = false;  // not on screen before the first expose
};

class LinuxPlatform : public Platform {
  public:
    void hide_app() override {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (widget->isWindow() && widget->isVisible()) {
                // Only visible windows are recorded, so a second call in a row adds no duplicates.
                hidden_.emplace_back(widget);
                widget->hide();
            }
        }
    }

    void activate_app() override {
        // The list is emptied before the windows are shown, so each hide is undone once. Windows
        // deleted in the meantime have become null and are skipped; with nothing hidden, the call
        // does nothing.
        for (auto& widget : std::exchange(hidden_, {})) {
            if (widget) widget->show();
        }
    }

    // Only tells the event loop to return; the cleanup after exec() still runs.
    void terminate_app() override { QCoreApplication::exit(0); }

    void minimise(QWidget& window) override { window.showMinimized(); }

    void activate_window(QWidget& window) override {
        if (window.isMinimized()) window.showNormal();
        window.show();
        window.raise();
        window.activateWindow();
    }

    // Linux desktops have no common reduce-motion setting that Qt 6.4 exposes.
    bool reduce_motion() override { return false; }

    // Changing the flags makes Qt hide a window that is already on screen, so call this before the
    // window is shown.
    void style_window(QWidget& window, WindowKind kind) override {
        window.setWindowFlags(window_flags(kind, System::Linux));
    }

    void watch_visibility(QWidget& window, std::function<void(bool)> changed) override {
        // Not stored anywhere: the watcher makes the window its parent and is deleted with it.
        new VisibilityWatcher(window, std::move(changed));
    }

    void show_message_box(MessageBox box, zm_rt::UniqueFunction<void()> closed) override {
        auto* dialog = new QMessageBox(box.critical  ? QMessageBox::Critical
                                       : box.warning ? QMessageBox::Warning
                                                     : QMessageBox::Information,
                                       QString::fromStdString(box.title),
                                       QString::fromStdString(box.text), QMessageBox::Ok);
        // Without this Qt guesses the format and would render a text that looks like HTML as
        // markup.
        dialog->setTextFormat(Qt::PlainText);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::ApplicationModal);
        // Shared, because the slot's lambda is const and could not empty a callback that it held
        // by value.
        auto done = std::make_shared<decltype(closed)>(std::move(closed));
        QObject::connect(dialog, &QDialog::finished, dialog, [done] {
            if (*done) std::exchange(*done, nullptr)();
        });
        dialog->show();
    }

    void set_clipboard_text(const std::string& text) override { qt::set_clipboard_text(text); }

    void choose_path(const zm_core::FileDialogOptions& options,
                     zm_rt::UniqueFunction<void(std::optional<std::string>)> chosen) override {
        qt::choose_path(options, std::move(chosen));
    }

  private:
    std::vector<QPointer<QWidget>> hidden_;  // windows that hide_app took off screen
};

}  // namespace

std::unique_ptr<Platform> make_system_platform() {
    return std::make_unique<LinuxPlatform>();
}

void prepare_font_system() {
    // Loads the default configuration and the font caches once per process;
    // Qt's later call finds them loaded. A failure here is Qt's to report.
    FcInit();
}

}  // namespace zm_ui::platform
