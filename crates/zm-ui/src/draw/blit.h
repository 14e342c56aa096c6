#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>

namespace zm_ui::draw {

// Draws `image` (device pixels, its scale set) with its top-left corner at
// the device pixel `at`, under an unscaled world transform. Only the part
// within the painter's clip is handed to Qt: a clipped draw of a large
// picture (a panel's fill behind a scrollbar strip) otherwise costs what
// drawing all of it does.
inline void blit_within_clip(QPainter& painter, QPoint at, const QImage& image) {
    const qreal scale = image.devicePixelRatio();
    QRect part(at, image.size());
    if (painter.hasClipping()) {
        const QRectF clip = painter.clipBoundingRect();
        part &= QRectF(clip.topLeft() * scale, clip.size() * scale).toAlignedRect();
        if (part.isEmpty()) return;
    }
    if (part.size() == image.size() || image.depth() != 32) {
        painter.drawImage(QPointF(at) / scale, image);
        return;
    }
    // A view of the pixels within the part (no copy is made).
    const QPoint from = part.topLeft() - at;
    QImage view(image.constBits() + from.y() * image.bytesPerLine() + from.x() * 4, part.width(),
                part.height(), image.bytesPerLine(), image.format());
    view.setDevicePixelRatio(scale);
    painter.drawImage(QPointF(part.topLeft()) / scale, view);
}

}  // namespace zm_ui::draw
