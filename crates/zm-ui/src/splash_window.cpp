#include "zm_ui/splash_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "zm_ui/app_context.h"
#include "zm_ui/assets_fonts.h"
#include "zm_ui/state/splash.h"
#include "zm_ui/theme.h"

namespace zm_ui {

namespace {

QColor qcolor(draw::Rgb c) {
    return QColor(c.r, c.g, c.b);
}

}  // namespace

SplashWindow::SplashWindow(AppContext& app, state::splash::SplashStore& store)
    : app_(app), store_(&store), status_(new QLabel(this)), progress_(new QProgressBar(this)) {
    setObjectName(QStringLiteral("splash"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, qcolor(theme::kSplashBackground));
    palette.setColor(QPalette::WindowText, qcolor(theme::kSplashText));
    setPalette(palette);

    // The status comes from the core: never rich text.
    status_->setObjectName(QStringLiteral("splash-status"));
    status_->setTextFormat(Qt::PlainText);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    QFont font(QString::fromUtf8(assets::kInterfaceFamily.data(), assets::kInterfaceFamily.size()));
    font.setPixelSize(static_cast<int>(theme::kBody.size));
    font.setWeight(QFont::Medium);
    status_->setFont(font);
    progress_->setObjectName(QStringLiteral("splash-progress"));
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 0, 40, 60);
    layout->addStretch(1);
    layout->addWidget(status_);
    layout->addSpacing(12);
    layout->addWidget(progress_);

    connect(&store, &Store::changed, this, &SplashWindow::refresh);
    refresh();
}

QString SplashWindow::status_text() const {
    return status_->text();
}

int SplashWindow::progress_value() const {
    return progress_->isHidden() ? -1 : progress_->value();
}

void SplashWindow::refresh() {
    if (!store_) return;
    status_->setText(QString::fromStdString(store_->text()));
    QPalette palette = status_->palette();
    palette.setColor(QPalette::WindowText,
                     qcolor(store_->critical_error() ? theme::kDanger : theme::kSplashText));
    status_->setPalette(palette);
    if (const auto percent = store_->progress()) {
        progress_->setValue(*percent);
        progress_->show();
    } else {
        progress_->hide();
    }
}

void SplashWindow::closeEvent(QCloseEvent* event) {
    if (on_splash_close_request(app_)) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace zm_ui
