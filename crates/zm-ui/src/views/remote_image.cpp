/*
 * Draws the first frame of a shared picture into an element's box, cropped, fitted or stretched to
 * it. The work happens in a paint callback that holds its own reference to the picture, so the
 * caller may drop its copy. Both geometry helpers use one scale factor for width and height, so
 * only the stretching case distorts the picture.
 */
#include "views/remote_image.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "zm_ui/draw/paint_cx.h"
#include "zm_ui/draw/primitives.h"

namespace zm_ui::views {

namespace {

// The part of a w × h picture that fills a box of the target's shape.
QRectF cover_source(QSizeF picture, const QRectF& target) {
    // An empty size would lead to a division by zero below, so the whole picture is returned.
    if (target.isEmpty() || picture.isEmpty()) return {QPointF(), picture};
    // The larger ratio leaves no gap: a 200 × 100 picture in a 100 × 100 box gives s = 1 and a 100
    // × 100 cut starting at x = 50.
    const double s = std::max(target.width() / picture.width(), target.height() / picture.height());
    const QSizeF cut(target.width() / s, target.height() / s);
    return {QPointF((picture.width() - cut.width()) / 2, (picture.height() - cut.height()) / 2),
            cut};
}

// The target part that a picture fitted inside it takes, centred.
QRectF contain_target(QSizeF picture, const QRectF& target) {
    if (target.isEmpty() || picture.isEmpty()) return target;
    // The smaller ratio keeps everything visible: 200 × 100 in a 100 × 100 box gives s = 0.5,
    // shown as 100 × 50 with 25 free above and below.
    const double s = std::min(target.width() / picture.width(), target.height() / picture.height());
    const QSizeF shown(picture.width() * s, picture.height() * s);
    return {target.center() - QPointF(shown.width() / 2, shown.height() / 2), shown};
}

}  // namespace

draw::Element remote_image(std::string id, images::SharedImage image, float radius, ObjectFit fit) {
    // The address stands for the picture in the key, and must be read before the pointer is moved
    // into the callback.
    const auto identity = reinterpret_cast<std::uintptr_t>(image.get());
    const auto key = draw::paint_key("remote-image", identity, radius, fit);
    draw::Element e = draw::paint_box(
        [image = std::move(image), radius, fit](draw::PaintCx& cx, const QRectF& bounds) {
            if (!image || image->frames.empty()) return;
            const QImage& frame = image->frames.front().image;
            QPainter& p = cx.painter();
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            if (radius > 0.0f) {
                // Intersecting keeps any clip the painter already has; restore() then drops the
                // rounded one.
                p.setClipPath(draw::rounded_rect_path(bounds, draw::Corners::all(radius)),
                              Qt::IntersectClip);
            }
            const QSizeF size = frame.size();
            if (fit == ObjectFit::Cover) {
                p.drawImage(bounds, frame, cover_source(size, bounds));
            } else if (fit == ObjectFit::Fill) {
                p.drawImage(bounds, frame);
            } else {
                p.drawImage(contain_target(size, bounds), frame);
            }
            p.restore();
        },
        key);
    e.id(std::move(id));
    return e;
}

}  // namespace zm_ui::views
