/*
 * Composes a picture of the window by painting the canvas's visible child widgets over its
 * rendered image, and writes such pictures as PNG files.
 */
#include "window_pictures.h"

#include <fmt/format.h>

#include <QDir>
#include <QPainter>
#include <QString>
#include <QWidget>

#include "zm_ui/draw/canvas.h"
#include "zm_ui/main_window.h"

namespace zm_e2e {

QImage window_picture(zm_ui::MainWindow& window, int scale) {
    zm_ui::draw::Canvas& canvas = *window.root();
    QImage image = canvas.render_image(scale);
    QPainter painter(&image);
    for (QWidget* child : canvas.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Unlike isVisible, this also holds for a child whose window is itself hidden.
        if (child->isVisibleTo(&canvas)) {
            // DrawChildren alone leaves out the widget's window background, so the canvas shows
            // through around it.
            child->render(&painter, child->pos(), QRegion(), QWidget::DrawChildren);
        }
    }
    return image;
}

void save_window_pictures(zm_ui::MainWindow& window, const std::string& name) {
    const QString dir = QString::fromUtf8(ZM_E2E_ARTIFACTS);
    QDir().mkpath(dir);
    for (const int scale : {1, 2}) {
        window_picture(window, scale)
            .save(dir + QString::fromStdString(fmt::format("/{}-x{}.png", name, scale)));
    }
}

}  // namespace zm_e2e
