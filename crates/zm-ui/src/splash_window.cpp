/*
 * Hosts the splash as a window filled by one canvas, on which a single SplashView draws the state
 * of the splash store. The constructor wires both together, use_art later supplies pictures
 * decoded elsewhere, and a close request is put to the application, whose answer decides whether
 * the window closes.
 */
#include "zm_ui/splash_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "splash_art.h"
#include "views/splash.h"
#include "zm_ui/app_context.h"
#include "zm_ui/assets.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/paint_cx.h"
#include "zm_ui/state/splash.h"

namespace zm_ui {

SplashWindow::SplashWindow(AppContext& app, state::splash::SplashStore& store)
    : app_(app), store_(&store), canvas_(new draw::Canvas(app.time(), this)) {
    setObjectName(QStringLiteral("splash"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);
    canvas_->setObjectName(QStringLiteral("splash-canvas"));
    // The splash view fills the whole window with an opaque background (the
    // window is not translucent): Qt need not clear under each frame.
    canvas_->setAttribute(Qt::WA_OpaquePaintEvent);
    canvas_->set_asset_source(
        [](std::string_view path) { return assets::EmbeddedAssets{}.load(path); });
    canvas_->set_reduce_motion(app.reduce_motion());
    view_ = std::make_unique<splash::SplashView>(
        *canvas_, &store, splash::SplashMotion{app.reduce_motion(), app.splash_hold()},
        app.random()());
    canvas_->set_layers({view_.get()});
}

SplashWindow::~SplashWindow() {
    // The view goes before the canvas it draws on.
    canvas_->set_layers({});
    view_.reset();
}

// Null art changes nothing. The loop has to run before the last line, which moves `art` away.
void SplashWindow::use_art(std::shared_ptr<const splash::SplashArt> art) {
    if (!art) return;
    auto& assets = canvas_->resources().assets;
    for (const auto& [path, picture] : art->drawable) assets.adopt(path, picture);
    view_->set_art(std::move(art));
}

QString SplashWindow::status_text() const {
    return store_ ? QString::fromStdString(store_->text()) : QString();
}

// -1 means no store or no known progress, which keeps 0 free as a real value.
int SplashWindow::progress_value() const {
    if (!store_ || !store_->progress()) return -1;
    return *store_->progress();
}

void SplashWindow::closeEvent(QCloseEvent* event) {
    if (on_splash_close_request(app_)) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace zm_ui
