#include "zm_ui/main_window.h"

#include <QCloseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "zm_ui/app_context.h"
#include "zm_ui/windows.h"

namespace zm_ui {

namespace {

// The main screen's drawing surface until the element canvas takes its place.
class RootCanvas : public QWidget {
  public:
    explicit RootCanvas(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("main-root"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x0b, 0x0b, 0x12));
    }
};

}  // namespace

MainWindow::MainWindow(AppContext& app) : app_(app), root_(new RootCanvas(this)) {
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QString::fromUtf8(windows::kMainTitle));
    setMinimumSize(windows::kMainWidth, windows::kMainHeight);
    setMaximumSize(windows::kMainWidth, windows::kMainHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root_);
    root_->installEventFilter(this);
}

void MainWindow::on_first_frame(std::function<void()> callback) {
    first_frame_ = std::move(callback);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root_ && event->type() == QEvent::Paint && first_frame_) {
        // After this paint has finished: the callback may close other windows.
        QMetaObject::invokeMethod(
            this, [callback = std::exchange(first_frame_, nullptr)] { callback(); },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (app_.windows().quit_requested) {
        event->accept();
        return;
    }
    windows::request_quit(app_, zm_core::ShutdownReason::WindowClosed);
    event->ignore();
}

}  // namespace zm_ui
