#include "zm_ui/main_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "theme.h"
#include "zm_ui/app_context.h"
#include "zm_ui/assets.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/views/main_root.h"
#include "zm_ui/windows.h"

namespace zm_ui {

MainWindow::MainWindow(AppContext& app) : app_(app), root_(new draw::Canvas(app.time(), this)) {
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QString::fromUtf8(windows::kMainTitle));
    setMinimumSize(windows::kMainWidth, windows::kMainHeight);
    setMaximumSize(windows::kMainWidth, windows::kMainHeight);
    // Until the canvas has painted its first frame the window shows its own
    // background: the theme's dark one, never the style's light grey.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::kWindowBackground.hsla().to_qcolor());
    setPalette(palette);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root_);
    root_->setObjectName(QStringLiteral("main-root"));
    // The root view fills the whole window with an opaque background (the
    // window is not translucent): Qt need not clear under each frame.
    root_->setAttribute(Qt::WA_OpaquePaintEvent);
    root_->set_asset_source(
        [](std::string_view path) { return assets::EmbeddedAssets{}.load(path); });
    root_->set_reduce_motion(app.reduce_motion());
    if (app.has_stores()) {
        root_view_ = std::make_unique<views::main_root::MainRoot>(*root_, app);
        root_->set_layers({root_view_.get()});
    }
}

MainWindow::~MainWindow() {
    // The views go before the canvas they draw on.
    root_->set_layers({});
    root_view_.reset();
}

void MainWindow::on_first_frame(std::function<void()> callback) {
    root_->on_first_frame(std::move(callback));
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
